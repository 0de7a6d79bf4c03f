// Screenshots of a state as a user sees it, in both themes (and, on the settings page, all three
// languages), for looking over by eye; generated files under build/screenshots, not kept in the
// repository.
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'puppeteer-core';
import enUS from '../../../web/shell/i18n/locales/en-US';
import jaJP from '../../../web/shell/i18n/locales/ja-JP';
import zhCN from '../../../web/shell/i18n/locales/zh-CN';
import { ROOT, waitFor, type Display } from './harness';
import { answerFileDialog, button, untilStill } from './pages';

export const SCREENSHOTS = path.join(ROOT, 'build/screenshots');

const theme = (page: Page) => page.evaluate(() => document.documentElement.dataset.theme);

/**
 * Photographs the window as it is, switches the theme and photographs it again ("NAME-light.png",
 * "NAME-dark.png"); the theme ends as it began. The switch is pressed from inside the page, so a
 * dialog's backdrop over the header does not stop it.
 */
export async function photographBothThemes(page: Page, name: string): Promise<void> {
  mkdirSync(SCREENSHOTS, { recursive: true });
  for (let i = 0; i < 2; i++) {
    const now = await theme(page);
    // Once the theme's cross-fade has ended.
    await untilStill(page);
    await page.screenshot({ path: path.join(SCREENSHOTS, `${name}-${now}.png`) });
    await page.evaluate(() => (document.querySelector('.vk-theme-toggle') as HTMLButtonElement).click());
    await waitFor('the other theme', async () => (await theme(page)) !== now);
  }
  await untilStill(page);
}

const LANGUAGES = [
  ['zh-CN', '简体中文'],
  ['en-US', 'English'],
  ['ja-JP', '日本語'],
] as const;

/**
 * The settings page as it stands (its banner and any notice kept), from its top, in each language
 * chosen from the page's own list and both themes ("NAME-LANGUAGE-THEME.png"); it ends in zh-CN.
 * A banner keeps the language it was formed in: with `reform`, the banner is formed anew in each
 * later language (reform does what formed it, in that language) before the photographs.
 */
export async function photographSettings(page: Page, name: string, reform?: (page: Page, language: (typeof LANGUAGES)[number][0]) => Promise<void>): Promise<void> {
  const choose = async (label: string) => {
    await page.click('button.vk-lang-trigger');
    await page.waitForSelector('[role="option"]');
    await page.evaluate((l) => Array.from(document.querySelectorAll<HTMLElement>('[role="option"]')).find((o) => o.textContent?.includes(l))?.click(), label);
    await waitFor(`the language ${label}`, () => page.$eval('button.vk-lang-trigger', (b, l) => b.textContent?.includes(l), label));
  };
  for (const [code, label] of LANGUAGES) {
    await choose(label);
    if (reform && code !== LANGUAGES[0][0]) {
      const banner = () => page.$eval('.vk-settings-banner', (el) => el.textContent ?? '').catch(() => '');
      const formed = await banner();
      await reform(page, code);
      await waitFor(`the banner formed in ${code}`, async () => (await banner()) !== formed);
    }
    await page.evaluate(() => document.querySelector('.vk-page-area')?.scrollTo({ top: 0 }));
    await photographBothThemes(page, `${name}-${code}`);
  }
  await choose(LANGUAGES[0][1]);
}

const IMPORT_LABELS = { 'zh-CN': zhCN.settings, 'en-US': enUS.settings, 'ja-JP': jaJP.settings } as const;

/** For photographSettings: imports the file again from the settings page, in the page's language. */
export function importAgain(display: Display, kind: 'JSON' | 'CSV', file: string) {
  return async (page: Page, language: keyof typeof IMPORT_LABELS) => {
    const texts = IMPORT_LABELS[language];
    await (await button(page, kind === 'JSON' ? texts.importJSON : texts.importCSV)).click();
    await answerFileDialog(display, file);
  };
}
