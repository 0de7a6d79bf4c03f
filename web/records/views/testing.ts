// Helpers for the views' unit tests.
import { vi } from 'vitest';
import { initI18n } from '../../shell/i18n';
import { readShippedDefinition } from '../stats/testRecords';

initI18n();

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
