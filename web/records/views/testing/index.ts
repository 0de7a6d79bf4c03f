// Helpers for the views' unit tests.
import { vi } from 'vitest';
import { initI18n } from '../../../shell/i18n';
import { readShippedDefinition } from '../../stats/testing/testRecords';
import { carriedImages } from '../images';

/** Which image files count as carried (paths below web/public, as "/charimg/x.png"), or every one. */
export function setCarriedImages(files: readonly string[] | 'all'): void {
  carriedImages.files = files === 'all' ? { has: () => true } : new Set(files);
}

initI18n();
// The views' tests show images as if the program carried them all, unless a test says otherwise.
setCarriedImages('all');

/** Makes the reduced-motion media query answer `matches`. */
export function setReducedMotion(matches: boolean): void {
  vi.stubGlobal(
    'matchMedia',
    vi.fn((query: string) => ({
      matches,
      media: query,
      addEventListener: () => {},
      removeEventListener: () => {},
    })),
  );
}

/** Pool definitions come from the files shipped in web/public, as the host serves them. */
export function serveShippedDefinitions(): void {
  vi.stubGlobal('fetch', vi.fn((url: string) => readShippedDefinition(url)));
}

/** Width of a bar fill in percent. */
export function fillWidth(fill: Element | null): number {
  if (!fill) throw new Error('no fill');
  return parseFloat((fill as HTMLElement).style.width);
}

/** Pool definitions from the shipped files, with the loader's log lines for missing ones silenced. */
export function quietPoolLoader(): void {
  serveShippedDefinitions();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
}

/** What a labelled row with a value and a bar shows. */
export function meterRow(scope: ParentNode, selector: string) {
  const el = scope.querySelector(selector);
  if (!el) throw new Error('no row ' + selector);
  const value = el.querySelector('.vk-meter__value')!;
  const fill = el.querySelector('.vk-bar__fill')!;
  return {
    text: el.textContent,
    value: value.textContent,
    valueTone: value.getAttribute('data-tone'),
    fill: fill.getAttribute('data-tone'),
    width: fillWidth(fill),
  };
}
