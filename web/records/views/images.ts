// The program carries only some images (no game art ships with it). An image it does not carry is
// never asked for: a page of hundreds of portraits would otherwise make as many failing requests,
// each answered by the host and followed by an error event and a re-render.
import carried from 'virtual:embedded-images';

let known: ReadonlySet<string> | 'all' = new Set(carried);

/** The address when the program carries the image there (an address names its file percent-encoded), else null. */
export function carriedImage(address: string): string | null {
  if (known === 'all') return address;
  let file: string;
  try {
    file = decodeURIComponent(address);
  } catch {
    return null;
  }
  return known.has(file) ? address : null;
}

/** Unit tests: which image files count as carried (paths below web/public, as "/charimg/x.png"). */
export function setCarriedImagesForTests(files: readonly string[] | 'all'): void {
  known = files === 'all' ? 'all' : new Set(files);
}
