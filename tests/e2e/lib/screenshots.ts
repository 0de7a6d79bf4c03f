// Photographs of what a page shows, in both themes and all three languages, saved under
// build/screenshots/ for a person to look at (generated files, not kept in the repository).
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'puppeteer-core';
import { ROOT, sleep, waitFor } from './harness';

export const SCREENSHOTS = path.join(ROOT, 'build/screenshots');

const LANGUAGES = [
  ['zh-CN', '简体中文'],
  ['en-US', 'English'],
  ['ja-JP', '日本語'],
] as const;

/**
 * Saves NAME-LANGUAGE-THEME.png of the main window on the settings page as it stands (its banner
 * and any notice kept): the language is chosen from the page's list, the theme with the header's
 * switch. The window ends in zh-CN and the theme it had.
 */
export async function photographSettings(page: Page, name: string): Promise<string[]> {
  mkdirSync(SCREENSHOTS, { recursive: true });
  const saved: string[] = [];
  const theme = () => page.evaluate(() => document.documentElement.getAttribute('data-theme'));
  const first = await theme();
  for (const [code, label] of [...LANGUAGES, LANGUAGES[0]]) {
    await page.click('button.vk-lang-trigger');
    await page.waitForSelector('[role="option"]');
    await page.evaluate((l) => {
      const option = Array.from(document.querySelectorAll<HTMLElement>('[role="option"]')).find((o) => o.textContent?.includes(l));
      option?.click();
    }, label);
    await waitFor(`the language ${code}`, () => page.$eval('button.vk-lang-trigger', (b, l) => b.textContent?.includes(l), label));
    if (saved.length === LANGUAGES.length * 2) break;
    for (const _ of [0, 1]) {
      // From the top of the page, where its result banner stands; the theme switch settles.
      await page.evaluate(() => document.querySelector('.vk-page-area')?.scrollTo({ top: 0 }));
      await sleep(500);
      const current = await theme();
      const file = path.join(SCREENSHOTS, `${name}-${code}-${current}.png`);
      await page.screenshot({ path: file });
      saved.push(file);
      await page.click('button.vk-theme-toggle');
      await waitFor('the other theme', async () => (await theme()) !== current);
    }
  }
  if ((await theme()) !== first) await page.click('button.vk-theme-toggle');
  return saved;
}
