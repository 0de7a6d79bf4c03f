import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Display, launch, waitFor, type AppProcess } from './lib/harness';
import { processTree } from './lib/processes';
import { button, execute, goTo, openDatabase, seedAccount } from './lib/pages';

let display: Display;
let app: AppProcess;

const UID = '1:4242';
const PULLS = 100_000;
const OWN_NAME = /^[0-9a-f-]{36}\.(staged|part|part\.download)$/;

// The host's own files in the folder where it stages exports and keeps downloads.
const staging = () => path.join(app.home, '.cache', 'com.quillamar.dev', 'downloads');
const held = () => (existsSync(staging()) ? readdirSync(staging()).filter((f) => OWN_NAME.test(f)) : []);

beforeAll(async () => {
  display = await Display.start();
  app = await launch(display);
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
});

describe('staged files', () => {
  it('a write sent while a large part still arrives waits for it and writes the whole file', async () => {
    const file = path.join(app.home, 'Documents', 'whole.csv');
    const page = await app.page('main');
    const [first, second, written] = await page.evaluate(async (target) => {
      const host = window.__QLMR_HOST__!;
      const blob = (byte: number, bytes: number) => URL.createObjectURL(new Blob([new Uint8Array(bytes).fill(byte)]));
      const settle = (p: Promise<unknown>) => p.then((v) => ['ok', v], (e) => ['err', String(e)]);
      const stage = String(await host.invoke('plugin:fs|stage_file', { blob: blob(0x61, 1 << 20) }));
      // Neither call is awaited before the next is sent.
      const part = settle(host.invoke('plugin:fs|stage_file', { blob: blob(0x62, 96 << 20), stage }));
      const write = settle(host.invoke('plugin:fs|write_file', { path: target, stage }));
      return [stage, await part, await write];
    }, file);
    expect(second).toEqual(['ok', first]);
    expect(written).toEqual(['ok', null]);
    const bytes = readFileSync(file);
    expect(bytes.length).toBe(97 << 20);
    expect(bytes[0]).toBe(0x61);
    expect(bytes[(1 << 20) - 1]).toBe(0x61);
    expect(bytes[1 << 20]).toBe(0x62);
    expect(bytes[bytes.length - 1]).toBe(0x62);
    expect(held()).toEqual([]);
  });

  it('a part past a bound is refused before its bytes land, and the staged file it was for is not written', async () => {
    const written = () => processTree(app.proc.pid!).reduce((sum, pid) => {
      try {
        return sum + Number(/^wchar: (\d+)$/m.exec(readFileSync(`/proc/${pid}/io`, 'utf8'))![1]);
      } catch {
        return sum; // gone meanwhile
      }
    }, 0);
    const before = written();
    const page = await app.page('main');
    const file = path.join(app.home, 'Documents', 'cut.bin');
    const [alone, first, past, write] = await page.evaluate(async (target) => {
      const host = window.__QLMR_HOST__!;
      const settle = (p: Promise<unknown>) => p.then((v) => ['ok', v], (e) => ['err', String(e)]);
      // Parts of 2 GiB and more, made of one mebibyte over and over: the page holds no more than that.
      const mib = new Blob([new Uint8Array(1 << 20).fill(0x61)]);
      const mebibytes = (n: number) => URL.createObjectURL(new Blob(Array.from({ length: n }, () => mib)));
      const alone = await settle(host.invoke('plugin:fs|stage_file', { blob: mebibytes(2049) }));
      const first = await settle(host.invoke('plugin:fs|stage_file', { blob: mebibytes(1) }));
      const past = await settle(host.invoke('plugin:fs|stage_file', { blob: mebibytes(2048), stage: first[1] }));
      return [alone, first, past, await settle(host.invoke('plugin:fs|write_file', { path: target, stage: first[1] }))];
    }, file);
    const refusal = 'failed to stage a part: a staged file may hold at most 2 GiB';
    expect(alone).toEqual(['err', refusal]);
    expect(first[0]).toBe('ok');
    expect(past).toEqual(['err', refusal]);
    expect(write).toEqual(['err', `failed to write ${file}: a part of it was not staged: a staged file may hold at most 2 GiB`]);
    expect(existsSync(file)).toBe(false);
    expect(held()).toEqual([]);
    // The program wrote its one mebibyte part and its own few files, nothing like the refused parts.
    expect(written() - before).toBeLessThan(256 << 20);
    expect(await app.invoke('main', 'is_portable')).toEqual(['ok', true]);
  });

  it('what a copy killed during an export left staged is gone once the program starts again', async () => {
    const db = await openDatabase(app);
    await seedAccount(app, db, { uid: UID, nickName: '旅人', channelName: '官服' });
    await execute(
      app,
      db,
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $2)
       INSERT INTO gacha_records (record_uid, uid, pool_id, pool_name, char_id, char_name, rarity, is_new, is_free, gacha_ts,
         seq_id, fetched_at, category)
       SELECT $1 || '_char_' || i, $1, 'special_1_0_1', '熔火灼痕', 'chr_' || (i % 24), '干员' || (i % 24), 3 + i % 4, 0, 0,
         CAST(1700000000000 + i * 60000 AS TEXT), CAST(i AS TEXT), 1700000100000, 'character' FROM n`,
      [UID, PULLS],
    );
    await (await app.page('main')).evaluate((uid) => localStorage.setItem('qlmr.activeUid', uid), UID);
    const page = await goTo(app, '/settings');
    await waitFor('the totals', () =>
      page.evaluate((n) => document.querySelectorAll('.vk-settings-tile__value')[1]?.textContent?.replace(/\D/g, '') === String(n), PULLS),
    60_000);

    // The backup is made while the save dialog is open; the program is killed once its file is staged in part.
    await (await button(page, '导出 JSON')).click();
    // Each part waits in its own finished download.
    await waitFor('a staged part', () => (held().some((f) => f.endsWith('.part')) ? true : undefined), 60_000, 5);
    await app.stop({ keep: true });
    expect((await app.exited).signal).toBe('SIGKILL');
    expect(held().length).toBeGreaterThan(0);

    app = await launch(display, { dir: app.dir, home: app.home });
    expect(held()).toEqual([]);
  });

  it('a second start, which hands over to the running copy, leaves its staged files alone', async () => {
    const page = await app.page('main');
    const stage = await page.evaluate(() =>
      window.__QLMR_HOST__!.invoke('plugin:fs|stage_file', { blob: URL.createObjectURL(new Blob(['kept while another start hands over'])) }),
    );
    const staged = held();
    expect(staged).toEqual([expect.stringMatching(/\.part$/)]);
    const second = await launch(display, { dir: app.dir, home: app.home, waitForWindows: false });
    expect(await second.exited).toMatchObject({ code: 0, signal: null });
    expect(second.stderr).toContain('[instance] the program is running already');
    expect(held()).toEqual(staged);
    const file = path.join(app.home, 'Documents', 'kept.txt');
    expect(await app.invoke('main', 'plugin:fs|write_file', { path: file, stage })).toEqual(['ok', null]);
    expect(readFileSync(file, 'utf8')).toBe('kept while another start hands over');
  });
});
