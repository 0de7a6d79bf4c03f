// A tour of every page of the main window in both themes and all three languages, over a seeded
// history, saved as screenshots under build/screenshots/ for a person to look at. The update check
// finds no update server here, so the about page shows its failure.
import { existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { Display, ROOT, launch, sleep, type AppProcess } from './lib/harness';
import { HISTORY_UID, historyChars, historyWeapons } from './lib/history';
import { chooseLanguage, goTo, openDatabase, seedRecords, switchTheme } from './lib/pages';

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
  app = await launch(display);
  const main = await app.page('main');
  await main.waitForSelector('aside.vk-sidebar');
  const db = await openDatabase(app);
  await seedRecords(app, db, { uid: HISTORY_UID, nickName: '旅人', channelName: '官服' }, historyChars, historyWeapons);
  await main.reload();
  await main.waitForSelector('.vk-stats');
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
});

it('photographs every page in both themes and all three languages', async () => {
  mkdirSync(SCREENSHOTS, { recursive: true });
  const saved: string[] = [];
  for (const [code, name] of LANGUAGES) {
    const main = await chooseLanguage(app, name);
    for (const theme of ['light', 'dark'] as const) {
      await switchTheme(main, theme);
      for (const route of PAGES) {
        await goTo(app, route);
        // Counting numbers and growing bars take 700 ms.
        await sleep(900);
        const file = path.join(SCREENSHOTS, `${route.slice(1)}-${theme}-${code}.png`);
        await main.screenshot({ path: file });
        saved.push(file);
      }
    }
  }
  expect(saved.filter((f) => existsSync(f))).toHaveLength(PAGES.length * 2 * LANGUAGES.length);
});
