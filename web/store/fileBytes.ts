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

const isHighSurrogate = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLowSurrogate = (c: number) => c >= 0xdc00 && c <= 0xdfff;

/** How many bytes TextEncoder makes of the text (a lone surrogate becomes U+FFFD, three bytes). */
export function utf8Length(text: string): number {
  let bytes = text.length;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) continue;
    if (c < 0x800) bytes += 1;
    else if (isHighSurrogate(c) && isLowSurrogate(text.charCodeAt(i + 1))) {
      bytes += 2; // a pair: two units, four bytes
      i++;
    } else bytes += 2;
  }
  return bytes;
}

const CHUNK_BYTES = 1 << 20;

/** Texts kept as UTF-8 bytes (about their file size), read back by number in the order added. */
export class Utf8Texts {
  private readonly encoder = new TextEncoder();
  private readonly chunks: Uint8Array[] = [];
  private readonly chunkOf: number[] = [];
  private readonly at: number[] = [];
  private readonly length: number[] = [];
  private used = 0;

  /** Adds a few texts at once: they are encoded together. */
  add(texts: readonly string[]): void {
    // Each text is encoded as if alone: a lone surrogate at the end of one must not pair with one
    // at the start of the next.
    if (texts.some((text, i) => i > 0 && isLowSurrogate(text.charCodeAt(0)) && isHighSurrogate(texts[i - 1].charCodeAt(texts[i - 1].length - 1)))) {
      for (const text of texts) this.add([text]);
      return;
    }
    const joined = texts.join('');
    let chunk = this.chunks[this.chunks.length - 1];
    if (!chunk || this.used + 3 * joined.length > chunk.length) {
      chunk = new Uint8Array(Math.max(CHUNK_BYTES, 3 * joined.length));
      this.chunks.push(chunk);
      this.used = 0;
    }
    const start = this.used;
    this.used += this.encoder.encodeInto(joined, chunk.subarray(start)).written;
    let at = start;
    for (const text of texts) {
      const length = utf8Length(text);
      this.chunkOf.push(this.chunks.length - 1);
      this.at.push(at);
      this.length.push(length);
      at += length;
    }
    if (at !== this.used) throw new Error('text lengths disagree with their encoding');
  }

  get(i: number): Uint8Array {
    return this.chunks[this.chunkOf[i]].subarray(this.at[i], this.at[i] + this.length[i]);
  }
}
