// The database file stands alone: a few seconds after an import, a copy of userdata/quillamar.db
// taken without the write-ahead log beside it holds every row the program stored, while the
// program keeps running.
import Database from 'better-sqlite3';
import { copyFileSync, existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { start, type FakeOperator } from './fake-operator/server.mjs';
import { Display, launch, removeTree, waitFor, type AppProcess } from './lib/harness';
import { openImportPage, runImport, signIn } from './lib/imports';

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
