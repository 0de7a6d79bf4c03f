// Screenshots of a state as a user sees it, in both themes, for looking over by eye; generated
// files under build/screenshots, not kept in the repository.
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'puppeteer-core';
import { ROOT, sleep, waitFor } from './harness';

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
    // The theme cross-fade takes 0.3 s.
    await sleep(600);
    await page.screenshot({ path: path.join(SCREENSHOTS, `${name}-${now}.png`) });
    await page.evaluate(() => (document.querySelector('.vk-theme-toggle') as HTMLButtonElement).click());
    await waitFor('the other theme', async () => (await theme(page)) !== now);
  }
  await sleep(600);
}
