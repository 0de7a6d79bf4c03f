// A tour of every page of the main window in both themes and all three languages, over a seeded
// history: each page is checked to be drawn in its language and theme with no text cut, and saved
// as a screenshot under build/screenshots/ for a person to look at. The update check finds no
// update server here, so the about page shows its failure; the settings page is shown with an
// import's result banner as well.
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import enUS from '../../web/shell/i18n/locales/en-US';
import jaJP from '../../web/shell/i18n/locales/ja-JP';
import zhCN from '../../web/shell/i18n/locales/zh-CN';
import { titleKeyForPath } from '../../web/shell/routes/nav';
import { Display, ROOT, type AppProcess } from './lib/harness';
import { HISTORY_ACCOUNT, historyChars, historyWeapons, launchWithHistory } from './lib/history';
import { answerFileDialog, button, chooseLanguage, goTo, switchTheme, textOf, untilStill } from './lib/pages';
import { contrasts, cutTexts } from './lib/readability';

const SCREENSHOTS = path.join(ROOT, 'build/screenshots');
const PAGES = ['/stats', '/records', '/sync', '/account', '/cloud-sync', '/leaderboard', '/settings', '/about'];
const LANGUAGES = [
  ['zh-CN', '简体中文', zhCN],
  ['en-US', 'English', enUS],
  ['ja-JP', '日本語', jaJP],
] as const;

type Table = { [key: string]: string | Table };
const texts = (table: Table): string[] => Object.values(table).flatMap((v) => (typeof v === 'string' ? [v] : texts(v)));
const lookUp = (table: Table, key: string) => key.split('.').reduce<string | Table>((t, k) => (t as Table)[k], table) as string;

// The Chinese table's own texts: shown in another language, they say that a text was not translated.
const CHINESE_ONLY = (table: Table) => {
  const own = new Set(texts(table));
  return new Set(texts(zhCN as unknown as Table).filter((t) => /\p{Script=Han}/u.test(t) && !t.includes('{{') && !own.has(t)));
};

// Texts that no table holds, shown in Chinese in every language: the portable copy's download note
// and links (this build runs as a portable copy), and the avatar's off-banner mark.
const PORTABLE_TEXTS = ['便携版不支持自动更新，请手动下载最新版本', 'GitHub 下载', '国内下载'];
const KEPT_CHINESE = new Set([...PORTABLE_TEXTS, '歪']);
// What the seeded history itself says, longest first: names of items, pools and the account.
const HISTORY_NAMES = [
  HISTORY_ACCOUNT.nickName,
  HISTORY_ACCOUNT.channelName,
  ...historyChars.flatMap((r) => [r.charName, r.poolName]),
  ...historyWeapons.flatMap((r) => [r.weaponName, r.poolName]),
]
  .filter((name, i, all) => name && all.indexOf(name) === i)
  .sort((a, b) => b.length - a.length);

/** Whether an English page's text holds Chinese of the program's own, beyond the history's names and their initials. */
function chineseInEnglish(text: string): boolean {
  if (KEPT_CHINESE.has(text) || HISTORY_NAMES.some((name) => name[0] === text)) return false;
  return /\p{Script=Han}/u.test(HISTORY_NAMES.reduce((rest, name) => rest.split(name).join(''), text));
}

// A backup of which nothing can be stored: the import's banner is an error with its warning line.
const REFUSED_BACKUP = JSON.stringify({ schemaVersion: 2, exportedAt: 0, accounts: [], records: [{ ...historyChars[0], charName: null }] });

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

/** The texts of the window's text nodes, each trimmed. */
const shownTexts = (page: Page) =>
  page.evaluate(() => {
    const walker = document.createTreeWalker(document.querySelector('.vk-app')!, NodeFilter.SHOW_TEXT);
    const out: string[] = [];
    for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.textContent?.trim()) out.push(n.textContent.trim());
    return out;
  });

/** Relative luminance of a colour "#rrggbb", 0 (black) to 1 (white). */
function luminance(hex: string): number {
  const f = (v: number) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
  const [r, g, b] = [1, 3, 5].map((i) => f(parseInt(hex.slice(i, i + 2), 16) / 255));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

it.each(LANGUAGES)('every page in %s, in both themes, is drawn in its language and theme with nothing cut', async (code, name, table) => {
  mkdirSync(SCREENSHOTS, { recursive: true });
  const backupFile = path.join(app.home, 'refused.vaskmoorgacha.json');
  writeFileSync(backupFile, REFUSED_BACKUP);
  const saved: string[] = [];
  const problems: string[] = [];
  const untranslated = code === 'zh-CN' ? new Set<string>() : CHINESE_ONLY(table as unknown as Table);
  const main = await chooseLanguage(app, name);
  for (const theme of ['light', 'dark'] as const) {
    await switchTheme(main, theme);
    for (const route of PAGES) {
      await goTo(app, route);
      // Counting numbers and growing bars have ended.
      await untilStill(main);
      const where = `${route} (${theme})`;
      const title = await textOf(main, '.vk-header__title');
      if (title !== lookUp(table as unknown as Table, titleKeyForPath(route))) problems.push(`${where}: the title reads "${title}"`);
      if ((await main.evaluate(() => document.documentElement.dataset.theme)) !== theme) problems.push(`${where}: not in the ${theme} theme`);
      const [header] = await contrasts(main, '.vk-header__title');
      const bright = luminance(header.bg);
      if (theme === 'light' ? bright < 0.5 : bright > 0.1) problems.push(`${where}: the header is drawn on ${header.bg}`);
      const shot = async (suffix: string) => {
        for (const c of await cutTexts(main, '.vk-app')) problems.push(`${where}${suffix}: ${c.what} cut ("${c.text.slice(0, 60)}")`);
        const shown = await shownTexts(main);
        for (const t of shown) if (untranslated.has(t)) problems.push(`${where}${suffix}: "${t}" is not translated`);
        if (code === 'en-US') for (const t of shown) if (chineseInEnglish(t)) problems.push(`${where}${suffix}: "${t}" is Chinese`);
        if (route === '/about' && suffix === '') {
          for (const t of PORTABLE_TEXTS) if (!shown.includes(t)) problems.push(`${where}: the portable copy's "${t}" is missing`);
        }
        const file = path.join(SCREENSHOTS, `${route.slice(1)}-${theme}-${code}${suffix}.png`);
        await main.screenshot({ path: file });
        saved.push(file);
      };
      await shot('');
      // A page longer than the window is checked and photographed at its end as well.
      const scrolled = await main.$eval('.vk-page-area', (el) => {
        el.scrollTop = el.scrollHeight;
        return el.scrollTop > 0;
      });
      if (scrolled) {
        await untilStill(main);
        await shot('-end');
      }
      if (route === '/settings') {
        await (await button(main, lookUp(table as unknown as Table, 'settings.importJSON'))).click();
        await answerFileDialog(display, backupFile);
        await main.waitForSelector('.vk-settings-banner [data-testid="import-warning"]');
        await untilStill(main);
        await shot('-banner');
      }
    }
  }
  expect(problems).toEqual([]);
  expect(saved.filter((f) => existsSync(f)).length).toBeGreaterThan(PAGES.length * 2);
});
