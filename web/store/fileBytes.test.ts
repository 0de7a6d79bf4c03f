import { afterEach, describe, expect, it } from 'vitest';
import { installFakeHost, type FakeHost } from '../host/testing';
import { writtenStaged, writtenText } from './fileBytes';
import { playStagedFiles } from './testing/blobs';

const encoded = (text: string) => new TextEncoder().encode(text);

describe('UTF-8 pieces', () => {
  it('write texts and bytes in order, with a piece larger than the buffer', async () => {
    const big = '熔'.repeat(3_000_000);
    const text = await writtenText(async (out) => {
      out.text('a');
      out.bytes(encoded('é'));
      out.text(big);
      out.text('😀');
    });
    expect(text).toBe('aé' + big + '😀');
  });
});

describe('a staged file', () => {
  let host: FakeHost;
  afterEach(() => host.uninstall());

  it('goes to the host in parts as it is made, all into one staged file, byte for byte', async () => {
    host = installFakeHost();
    const files = playStagedFiles(host);
    const text = '\uFEFF' + 'é熔😀,'.repeat(1_000_000);
    const bytes = encoded(text.slice(3));
    const stage = await writtenStaged(async (out) => {
      out.text(text.slice(0, 3));
      for (let at = 0; at < bytes.length; at += 100_003) out.bytes(bytes.subarray(at, at + 100_003));
    });
    expect(files.staged.get(stage)!.length).toBeGreaterThan(2);
    expect(files.bytesOf(stage).equals(Buffer.from(encoded(text)))).toBe(true);
    expect(host.calls.filter((c) => c.cmd === 'plugin:fs|stage_file').slice(1).every((c) => c.args.stage === stage)).toBe(true);
    // The parts' blobs are made by workers of a few parts each, all ended once the file is in.
    expect(files.makers.map((m) => m.parts)).toEqual([1, 1, 1]);
    expect(files.makers.every((m) => !m.running)).toBe(true);
  });

  it('makes the blobs of small parts a few megabytes to a worker, ending each before the next', async () => {
    host = installFakeHost();
    const files = playStagedFiles(host);
    const stage = await writtenStaged(async (out) => {
      for (let i = 0; i < 10; i++) out.bytes(new Uint8Array(1 << 20).fill(48 + i));
    }, 1 << 20);
    expect(files.bytesOf(stage).equals(Buffer.concat(Array.from({ length: 10 }, (_, i) => Buffer.alloc(1 << 20, 48 + i))))).toBe(true);
    expect(files.makers.map((m) => m.parts)).toEqual([4, 4, 2]);
    expect(files.runningAtParts).toEqual(Array(10).fill(1));
    expect(files.makers.every((m) => !m.running)).toBe(true);
  });

  it('leaves nothing staged when the making or a part fails', async () => {
    host = installFakeHost();
    const files = playStagedFiles(host);
    const failing = writtenStaged(async (out) => {
      out.text('x'.repeat(5 << 20));
      await Promise.resolve();
      throw new Error('disk I/O error');
    });
    await expect(failing).rejects.toThrow('disk I/O error');
    await expect.poll(() => files.staged.size).toBe(0);
    expect(host.calls.map((c) => c.cmd)).toEqual(['plugin:fs|stage_file', 'plugin:fs|drop_staged']);

    host.handle('plugin:fs|stage_file', () => {
      throw 'failed to stage a part: General network failure';
    });
    await expect(writtenStaged(async (out) => out.text('y'))).rejects.toBe('failed to stage a part: General network failure');
  });
});
