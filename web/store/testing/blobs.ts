import { vi } from 'vitest';
import type { FakeHost } from '../../host/testing';

// A blob's bytes in a test: the test environment's Blob can only be read through FileReader.
export function blobBytes(blob: Blob): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(Buffer.from(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob);
  });
}

/**
 * The host's staged files, played on a fake host: the part makers (workers, which the test
 * environment lacks) hand each part's bytes over at once, each staged file keeps its parts in
 * order, and the files written from them are recorded with their bytes.
 */
export function playStagedFiles(host: FakeHost) {
  const parts = new Map<string, Buffer>();
  const staged = new Map<string, Buffer[]>();
  const written: { path: string; bytes: Buffer }[] = [];
  let made = 0;
  // The part makers: how many parts each made, and which still run.
  const makers: { parts: number; running: boolean }[] = [];
  class PartMaker {
    onmessage: ((e: { data: string }) => void) | null = null;
    private readonly made = { parts: 0, running: true };
    constructor() {
      makers.push(this.made);
    }
    postMessage(part: Uint8Array) {
      const address = `blob:qlmr://localhost/part-${++made}`;
      parts.set(address, Buffer.from(part));
      this.made.parts++;
      queueMicrotask(() => this.onmessage?.({ data: address }));
    }
    terminate() {
      this.made.running = false;
    }
  }
  vi.stubGlobal('Worker', PartMaker);
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:qlmr://localhost/script-${++made}`);
  const bytesOf = (stage: string) => Buffer.concat(staged.get(stage)!);
  // How many makers ran at each part the host took in.
  const runningAtParts: number[] = [];
  host.handle('plugin:fs|stage_file', (a) => {
    runningAtParts.push(makers.filter((m) => m.running).length);
    const stage = a.stage === undefined ? `staged-${++made}` : String(a.stage);
    if (a.stage !== undefined && !staged.has(stage)) throw `invalid args \`stage\` for command \`stage_file\`: no staged file ${stage}`;
    staged.set(stage, [...(staged.get(stage) ?? []), parts.get(String(a.blob))!]);
    parts.delete(String(a.blob));
    return stage;
  });
  host.handle('plugin:fs|write_file', (a) => {
    written.push({ path: String(a.path), bytes: bytesOf(String(a.stage)) });
    staged.delete(String(a.stage));
    return null;
  });
  host.handle('plugin:fs|drop_staged', (a) => {
    staged.delete(String(a.stage));
    return null;
  });
  return { staged, written, bytesOf, makers, runningAtParts };
}
