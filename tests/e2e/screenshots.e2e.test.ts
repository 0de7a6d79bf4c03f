// A tour of every page of the main window in both themes and all three languages, over a seeded
// history, saved as screenshots under build/screenshots/ for a person to look at. The update check
// finds no update server here, so the about page shows its failure.
import { existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { Display, ROOT, sleep, type AppProcess } from './lib/harness';
import { launchWithHistory } from './lib/history';
import { chooseLanguage, goTo, switchTheme } from './lib/pages';

const SCREENSHOTS = path.join(ROOT, 'build/screenshots');
const PAGES = ['/stats', '/records', '/sync', '/account', '/cloud-sync', '/leaderboard', '/settings', '/about'];
const LANGUAGES = [
  ['zh-CN', '简体中文'],
  ['en-US', 'English'],
  ['ja-JP', '日本語'],
] as const;

let display: Display;
let app: AppProcess;

beforeAll(async () => {
  display = await Display.start();
  app = await launchWithHistory(display);
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
});

it.each(LANGUAGES)('photographs every page in %s in both themes', async (code, name) => {
  mkdirSync(SCREENSHOTS, { recursive: true });
  const saved: string[] = [];
  const main = await chooseLanguage(app, name);
  for (const theme of ['light', 'dark'] as const) {
    await switchTheme(main, theme);
    for (const route of PAGES) {
      await goTo(app, route);
      // Counting numbers and growing bars take 700 ms.
      await sleep(900);
      const shot = async (suffix: string) => {
        const file = path.join(SCREENSHOTS, `${route.slice(1)}-${theme}-${code}${suffix}.png`);
        await main.screenshot({ path: file });
        saved.push(file);
      };
      await shot('');
      // A page longer than the window is photographed at its end as well.
      const scrolled = await main.$eval('.vk-page-area', (el) => {
        el.scrollTop = el.scrollHeight;
        return el.scrollTop > 0;
      });
      if (scrolled) {
        await sleep(300);
        await shot('-end');
      }
    }
  }
  expect(saved.filter((f) => existsSync(f)).length).toBeGreaterThan(PAGES.length * 2);
});
