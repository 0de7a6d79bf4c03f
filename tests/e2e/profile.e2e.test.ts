import { afterAll, beforeAll, expect, it } from 'vitest';
import { Display, launch, type AppProcess } from './lib/harness';

let display: Display;
const running: AppProcess[] = [];

beforeAll(async () => {
  display = await Display.start();
});

afterAll(async () => {
  for (const a of running) await a.stop();
  await display?.stop();
});

it('keeps local storage across runs and exits with the code the page asks for', async () => {
  const first = await launch(display);
  running.push(first);
  const main = await first.page('main');
  await main.evaluate(() => localStorage.setItem('qlmr.theme', 'dark'));
  // The page's exit goes through the event loop, so the profile is written before the process ends.
  main.evaluate(() => window.__QLMR_HOST__!.invoke('plugin:process|exit', { code: 0 })).catch(() => {});
  const exit = await first.exited;
  expect(exit.code).toBe(0);

  const second = await launch(display, { dir: first.dir, home: first.home });
  running.push(second);
  const tray = await second.page('tray-menu');
  expect(await tray.evaluate(() => localStorage.getItem('qlmr.theme'))).toBe('dark');
});
