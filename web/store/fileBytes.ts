// A file's content made in small pieces and turned into UTF-8 bytes as it is made, so that a long
// file never exists whole as text in the page. Pieces of tens of kilobytes matter here: the page's
// engine makes and drops small texts far faster than texts of megabytes.

// Bytes go out in parts of about this size: each part costs the page's engine a fixed amount on top
// of its bytes.
const PART_BYTES = 4 << 20;

/** Text and bytes, encoded into a reused buffer and handed on in parts (views valid during the call). */
export class Utf8Writer {
  private readonly encoder = new TextEncoder();
  private buffer: Uint8Array<ArrayBuffer> = new Uint8Array(PART_BYTES + (1 << 20));
  private used = 0;

  constructor(private readonly out: (bytes: Uint8Array<ArrayBuffer>) => void) {}

  text(text: string): void {
    // At most three bytes per UTF-16 unit.
    this.room(3 * text.length);
    this.used += this.encoder.encodeInto(text, this.buffer.subarray(this.used)).written;
    if (this.used >= PART_BYTES) this.flush();
  }

  bytes(bytes: Uint8Array): void {
    this.room(bytes.length);
    this.buffer.set(bytes, this.used);
    this.used += bytes.length;
    if (this.used >= PART_BYTES) this.flush();
  }

  flush(): void {
    if (this.used > 0) this.out(this.buffer.subarray(0, this.used));
    this.used = 0;
  }

  private room(bytes: number): void {
    if (this.used + bytes <= this.buffer.length) return;
    this.flush();
    if (bytes > this.buffer.length) this.buffer = new Uint8Array(bytes);
  }
}

/** What write puts out, as a blob made part by part, so that the bytes leave the page's heap as they come. */
export async function writtenBlob(write: (out: Utf8Writer) => Promise<void>, type: string): Promise<Blob> {
  const parts: Blob[] = [];
  const out = new Utf8Writer((bytes) => parts.push(new Blob([bytes])));
  await write(out);
  out.flush();
  return new Blob(parts, { type });
}

/** What write puts out, as text. */
export async function writtenText(write: (out: Utf8Writer) => Promise<void>): Promise<string> {
  const decoder = new TextDecoder();
  let text = '';
  const out = new Utf8Writer((bytes) => (text += decoder.decode(bytes, { stream: true })));
  await write(out);
  out.flush();
  return text + decoder.decode();
}
