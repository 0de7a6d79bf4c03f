// A file's content made in small pieces and turned into UTF-8 bytes as it is made, so that a long
// file never exists whole as text in the page. Pieces of tens of kilobytes matter here: the page's
// engine makes and drops small texts far faster than texts of megabytes.
import { StagedFile, dropStagedFile } from '../host/fs';

// Bytes go out in parts of about this size: each part costs a fixed amount on top of its bytes.
const PART_BYTES = 4 << 20;

/** Text and bytes, encoded into a reused buffer and handed on in parts (views valid during the call). */
export class Utf8Writer {
  private readonly encoder = new TextEncoder();
  private buffer: Uint8Array<ArrayBuffer>;
  private used = 0;
  /** Resolves once the parts handed on so far are taken in far enough for more to follow. */
  ready: () => Promise<void> | void = () => {};

  constructor(
    private readonly out: (bytes: Uint8Array<ArrayBuffer>) => void,
    private readonly partBytes = PART_BYTES,
  ) {
    this.buffer = new Uint8Array(partBytes + (256 << 10));
  }

  text(text: string): void {
    // At most three bytes per UTF-16 unit.
    this.room(3 * text.length);
    this.used += this.encoder.encodeInto(text, this.buffer.subarray(this.used)).written;
    if (this.used >= this.partBytes) this.flush();
  }

  bytes(bytes: Uint8Array): void {
    this.room(bytes.length);
    this.buffer.set(bytes, this.used);
    this.used += bytes.length;
    if (this.used >= this.partBytes) this.flush();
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

/**
 * What write puts out, staged in the host part by part as it is made (web/host/fs.ts), in parts of
 * about `partBytes`: the page holds two at the most on their way, and each costs some tens of
 * milliseconds on top of its bytes. Answers the staged file's name; after a failure nothing stays
 * staged.
 */
export async function writtenStaged(write: (out: Utf8Writer) => Promise<void>, partBytes = PART_BYTES): Promise<string> {
  const file = new StagedFile();
  let staging: Promise<void> = Promise.resolve();
  let waiting = 0;
  const send = (bytes: Uint8Array<ArrayBuffer>) => {
    // Copied now: the writer's buffer is used again once this returns.
    const part = bytes.slice();
    waiting++;
    staging = staging.then(async () => {
      await file.add(part);
      waiting--;
    });
  };
  const out = new Utf8Writer(send, partBytes);
  // The making waits while a part waits to go behind the one going.
  out.ready = () => (waiting > 1 ? staging.catch(() => {}) : undefined);
  try {
    await write(out);
    out.flush();
    if (file.name === undefined && waiting === 0) send(new Uint8Array(0));
    await staging;
    return file.name!;
  } catch (err) {
    await staging.catch(() => {});
    if (file.name !== undefined) dropStagedFile(file.name).catch(() => {});
    throw err;
  } finally {
    file.close();
  }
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
