// The program carries only some images (no game art ships with it). An image it does not carry is
// never asked for: a page of hundreds of portraits would otherwise make as many failing requests,
// each answered by the host and followed by an error event and a re-render.
import carried from 'virtual:embedded-images';

/**
 * The image files the program carries (paths below web/public, as "/charimg/x.png"): what the
 * lookup below asks, held in one place so that a test can name other files.
 */
export const carriedImages: { files: Pick<ReadonlySet<string>, 'has'> } = { files: new Set(carried) };

/** The address when the program carries the image there (an address names its file percent-encoded), else null. */
export function carriedImage(address: string): string | null {
  let file: string;
  try {
    file = decodeURIComponent(address);
  } catch {
    return null;
  }
  return carriedImages.files.has(file) ? address : null;
}
