// The database file stands alone: a few seconds after an import, a copy of userdata/quillamar.db
// taken without the write-ahead log beside it holds every row the program stored, while the
// program keeps running; also after another program's reader has kept the log from the file.
import Database from 'better-sqlite3';
import { copyFileSync, existsSync, mkdtempSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { start, type FakeOperator } from './fake-operator/server.mjs';
import type { GachaRecord, GameAccount } from '../../web/store/types';
import { Display, launch, removeTree, waitFor, type AppProcess } from './lib/harness';
import { openImportPage, runImport, signIn } from './lib/imports';
import { answerFileDialog, button, goTo, waitForText } from './lib/pages';

const UID = '1:777';

let display: Display;
let app: AppProcess;
let main: Page;
let fake: FakeOperator;
const copies = mkdtempSync(path.join(tmpdir(), 'qlmr-e2e-db-copy-'));

beforeAll(async () => {
  fake = await start();
  display = await Display.start();
  app = await launch(display);
  main = await app.page('main');
  await signIn(main, 'e2e-account-token-hypergryph', UID);
  main = await openImportPage(app);
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
  await fake?.stop();
  removeTree(copies);
});

type Content = Record<'accounts' | 'gacha_records' | 'weapon_records', unknown[]>;

// Every row of the store's tables, in a fixed order.
function content(file: string): Content {
  const db = new Database(file, { readonly: true, fileMustExist: true });
  try {
    const all = (table: string, key: string) => db.prepare(`SELECT * FROM ${table} ORDER BY ${key}`).all();
    return { accounts: all('accounts', 'uid'), gacha_records: all('gacha_records', 'record_uid'), weapon_records: all('weapon_records', 'record_uid') };
  } finally {
    db.close();
  }
}

let copyCount = 0;
// What a copy of the database file alone holds (null while it lacks the tables).
function copyAlone(): Content | null {
  const copy = path.join(copies, `copy-${++copyCount}.db`);
  copyFileSync(app.dbFile, copy);
  try {
    return content(copy);
  } catch {
    return null;
  }
}

it('a copy of the database file alone holds every stored row once the writes have settled', async () => {
  expect((await runImport(main)).outcome).toBe('import-done');
  // Read past the program, log included: what it stored.
  const stored = content(app.dbFile);
  expect([stored.accounts.length, stored.gacha_records.length, stored.weapon_records.length]).toEqual([1, 19, 9]);
  expect(existsSync(`${app.dbFile}-wal`)).toBe(true);

  const alone = await waitFor(
    'the database file alone to hold the stored rows',
    () => {
      const copy = copyAlone();
      return copy !== null && copy.gacha_records.length === stored.gacha_records.length && copy.weapon_records.length === stored.weapon_records.length && copy;
    },
    30_000,
    250,
  );
  expect(alone).toEqual(stored);
  // Still running, the connection open: the log was folded in, not closed away.
  expect(app.proc.exitCode).toBeNull();
  expect(await app.invoke('main', 'plugin:sql|select', { db: `sqlite:${app.dbFile}`, query: 'SELECT count(*) AS n FROM gacha_records', values: [] })).toEqual([
    'ok',
    [{ n: 19 }],
  ]);
});

// A backup of one more account, as the program's own JSON export writes it.
function backupFile(uid: string, pulls: number): string {
  const account: GameAccount = {
    uid, channelName: '官服', roles: [{ serverId: '1', roleId: uid.split(':')[1], serverName: '一区', nickName: '旅人', level: 60 }],
    addedAt: 1_700_000_000_000, provider: 'hypergryph', serverId: '1', roleId: uid.split(':')[1], hgUid: '987654321',
  };
  const records: GachaRecord[] = Array.from({ length: pulls }, (_, i) => ({
    uid, recordUid: `${uid}_char_${i + 1}`, fetchedAt: 1_700_000_100_000, category: 'character', poolId: 'special_1_0_1', poolName: '限定寻访',
    charId: `chr_${i % 97}`, charName: `干员${i % 97}`, rarity: 3 + (i % 4), isNew: i % 13 === 0, isFree: false,
    gachaTs: String(1_690_000_000_000 + i * 60_000), seqId: String(i + 1),
  }));
  const file = path.join(copies, 'backup.json');
  writeFileSync(file, JSON.stringify({ schemaVersion: 2, exportedAt: 1_700_000_200_000, accounts: [account], records, weaponRecords: [] }, null, 2));
  return file;
}

it('holds every row a few seconds after another program\'s reader that held the log from it has ended', async () => {
  const file = backupFile('1:999', 20_000);
  // A backup tool, say, reads with a snapshot from before the import, across the settle window.
  const reader = new Database(app.dbFile, { readonly: true, fileMustExist: true });
  reader.exec('BEGIN');
  expect(reader.prepare('SELECT count(*) AS n FROM gacha_records').get()).toEqual({ n: 19 });
  const settings = await goTo(app, '/settings');
  await (await button(settings, '导入 JSON')).click();
  await answerFileDialog(display, file);
  await waitForText(settings, '.vk-settings-banner', '导入成功：1 个账号，20000 条新记录');
  const stored = content(app.dbFile);
  expect(stored.gacha_records.length).toBe(20_019);
  // Held past the settle time (2 s) and more: the rows stay in the log alone, and it has grown.
  await new Promise((resolve) => setTimeout(resolve, 5_000));
  expect(copyAlone()?.gacha_records.length).toBe(19);
  expect(statSync(`${app.dbFile}-wal`).size).toBeGreaterThan(1 << 20);
  reader.exec('COMMIT');
  reader.close();

  const alone = await waitFor(
    'the database file alone to hold the stored rows',
    () => {
      const copy = copyAlone();
      return copy !== null && copy.gacha_records.length === stored.gacha_records.length && copy;
    },
    30_000,
    250,
  );
  expect(alone).toEqual(stored);
  await waitFor('the log to be emptied', () => statSync(`${app.dbFile}-wal`).size === 0, 30_000, 250);
  expect(app.proc.exitCode).toBeNull();
});
