// Storage trouble in the running program: a database that cannot be opened or read (damaged, not a
// database, a folder, below a file), one that can be read but not written (run as an unprivileged
// user, since root ignores file modes), one locked by another program past the busy wait, one
// whose read locks another program holds, and a full disk. Each time the main window says so, the
// pages do not pass for an empty first start, the writes that fail name the storage reason, and
// the file's bytes stay as they were.
import Database from 'better-sqlite3';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { start as startOperator, type FakeOperator } from './fake-operator/server.mjs';
import { Display, launch, removeTree, waitFor, type AppProcess } from './lib/harness';
import { fillToken } from './lib/imports';
import { answerFileDialog, button, goTo, openDatabase, seedHistory, waitForText } from './lib/pages';
import { holdReadLocks } from './lib/readLocks';
import { importAgain, photographBothThemes, photographSettings } from './lib/screenshots';
import { exitGracefully, sqlite3 } from './lib/store';

const UID = '9:999';
const CHARS = 300;
const NOTICE = '[data-testid="storage-notice"]';
const BANNER = '.vk-settings-banner';
const NOBODY = { uid: 65534, gid: 65534 };

let display: Display;
let template: string;
const running: AppProcess[] = [];
const scratch: string[] = [];

function tempDir(prefix: string): string {
  const d = mkdtempSync(path.join(tmpdir(), prefix));
  chmodSync(d, 0o755);
  scratch.push(d);
  return d;
}

async function start(opts: Parameters<typeof launch>[1] = {}): Promise<AppProcess> {
  const app = await launch(display, opts);
  running.push(app);
  return app;
}

const sha = (file: string) => createHash('sha256').update(readFileSync(file)).digest('hex');
const count = (file: string, table: string) => Number(sqlite3(file, `SELECT count(*) FROM ${table}`));

// A small backup the file import is tried with: one new account and two new pulls.
function backupFile(dir: string): string {
  const file = path.join(dir, 'backup.vaskmoorgacha.json');
  const record = (seq: number) => ({
    uid: '5:555', recordUid: `5:555_char_${seq}`, seqId: String(seq), poolId: 'standard', poolName: '常驻', charId: 'c', charName: '新角色',
    rarity: 4, isNew: false, isFree: false, gachaTs: '1700000000000', fetchedAt: 1_700_000_000_000, category: 'character',
  });
  const data = { schemaVersion: 2, exportedAt: 0, accounts: [{ uid: '5:555', channelName: '新', roles: [], addedAt: 1, provider: 'hypergryph' }], records: [record(1), record(2)], weaponRecords: [] };
  writeFileSync(file, JSON.stringify(data));
  chmodSync(file, 0o644);
  return file;
}

async function importBackup(app: AppProcess, file: string): Promise<string> {
  const page = await goTo(app, '/settings');
  await (await button(page, '导入 JSON')).click();
  await answerFileDialog(display, file);
  return waitForText(page, BANNER, '导入');
}

const noticeText = (page: Page) => page.$eval(NOTICE, (el) => el.textContent ?? '').catch(() => null);

/** A program folder whose userdata holds what `setup` puts there. */
function programDir(setup: (userdata: string) => void): string {
  const dir = tempDir('qlmr-trouble-');
  const userdata = path.join(dir, 'userdata');
  mkdirSync(userdata);
  setup(userdata);
  return dir;
}

beforeAll(async () => {
  display = await Display.start();
  // A database as the program leaves it, with an account and its pulls.
  const app = await start();
  const db = await openDatabase(app);
  const t0 = Date.UTC(2024, 0, 1);
  await seedHistory(
    app,
    db,
    { uid: UID, nickName: '旅人', channelName: '官服' },
    Array.from({ length: CHARS }, (_, i) => ({ seq: i + 1, poolId: 'special_1_0_1', poolName: '限定寻访', name: `角色${i % 9}`, rarity: 3 + (i % 4), at: t0 + i * 60_000 })),
    [{ seq: 1, poolId: 'weponbox_1_0_1', poolName: '武库', name: '刃', rarity: 5, at: t0 }],
  );
  await exitGracefully(app);
  template = path.join(tempDir('qlmr-template-'), 'quillamar.db');
  copyFileSync(app.dbFile, template);
  expect(existsSync(`${app.dbFile}-wal`)).toBe(false);
});

afterAll(async () => {
  for (const app of running) await app.stop();
  await display?.stop();
  for (const d of scratch) removeTree(d);
});

describe('a database that cannot be opened or read', () => {
  // The database file made from the template's bytes.
  const fileOf = (bytes: (template: Buffer) => Buffer) => (userdata: string) => {
    const file = path.join(userdata, 'quillamar.db');
    writeFileSync(file, bytes(readFileSync(template)));
    return file;
  };
  const damaged = { title: '无法打开数据库', reason: '数据库文件已损坏或不是数据库' };
  const cases: { what: string; setup: (userdata: string) => string; reason: string; title: string }[] = [
    { what: 'random bytes', setup: fileOf(() => Buffer.from(Array.from({ length: 65536 }, (_, i) => (i * 7919 + 13) % 251))), ...damaged },
    { what: 'its header zeroed', setup: fileOf((bytes) => bytes.fill(0, 0, 100)), ...damaged },
    { what: 'cut in half', setup: fileOf((bytes) => bytes.subarray(0, Math.floor(bytes.length / 2))), ...damaged },
    {
      what: 'a folder',
      setup: (u) => {
        const file = path.join(u, 'quillamar.db');
        mkdirSync(file);
        writeFileSync(path.join(file, 'inside.txt'), 'kept');
        return path.join(file, 'inside.txt');
      },
      title: '无法打开数据库',
      reason: '无法打开数据库文件',
    },
  ];

  it.each(cases)('$what: the window says so, no page looks empty, an import names the reason, the file stays', async ({ setup, title, reason }) => {
    let kept = '';
    const dir = programDir((u) => (kept = setup(u)));
    const before = sha(kept);
    const app = await start({ dir });
    const main = await app.page('main');
    const notice = await waitForText(main, NOTICE, title);
    expect(notice).toContain(reason);
    expect(notice).toContain(`quillamar.db，位于 ${path.join(dir, 'userdata')}`);
    // The statistics page (the first one) and the account page tell the same, not "no account yet".
    await waitForText(main, '.vk-stats-state', '无法读取已保存的数据');
    const stats = await main.$eval('.vk-page-area', (el) => el.textContent ?? '');
    expect(stats).toContain(reason);
    expect(stats).not.toContain('未选择账号');
    const account = await goTo(app, '/account');
    await waitFor('the account list', () => account.$('.vk-account-list, [data-testid="account-empty"]'));
    expect(await account.$eval('.vk-page-area', (el) => el.textContent ?? '')).not.toContain('暂无账号');

    expect(await importBackup(app, backupFile(app.home))).toContain(`导入失败：${reason}。未写入任何数据。`);
    await exitGracefully(app);
    expect(sha(kept)).toBe(before);
    expect(readdirSync(path.join(dir, 'userdata')).filter((f) => !/-(wal|shm)$/.test(f))).toEqual(['quillamar.db']);
  });

  it('userdata a file: the same, and the file stays as it was', async () => {
    const dir = tempDir('qlmr-trouble-');
    const userdata = path.join(dir, 'userdata');
    writeFileSync(userdata, 'not a folder');
    const app = await start({ dir });
    const main = await app.page('main');
    expect(await waitForText(main, NOTICE, '无法打开数据库')).toContain('无法打开数据库文件');
    expect(await importBackup(app, backupFile(app.home))).toContain('导入失败：无法打开数据库文件。未写入任何数据。');
    await exitGracefully(app);
    expect(readFileSync(userdata, 'utf8')).toBe('not a folder');
  });
});

describe('a database that can be read but not written', () => {
  it('run as an unprivileged user: the pulls are shown, the window says read-only, every write says why', async () => {
    const dir = programDir((u) => copyFileSync(template, path.join(u, 'quillamar.db')));
    const file = path.join(dir, 'userdata', 'quillamar.db');
    chmodSync(file, 0o444);
    chmodSync(path.dirname(file), 0o555);
    const before = sha(file);
    const app = await start({ dir, user: NOBODY });
    const main = await app.page('main');
    expect(await waitForText(main, NOTICE, '数据库以只读方式打开')).toContain('已保存的记录可以查看，但无法保存任何更改。');
    await main.evaluate((uid) => localStorage.setItem('qlmr.activeUid', uid), UID);
    const records = await goTo(app, '/records');
    await waitForText(records, '[data-testid="filtered-total"]', `共 ${CHARS + 1} 条`);

    expect(await importBackup(app, backupFile(app.home))).toContain('导入失败：数据库为只读，无法写入。未写入任何数据。');
    await photographSettings(await app.page('main'), 'storage-read-only');
    const settings = await goTo(app, '/settings');
    await (await button(settings, '清除记录')).click();
    await (await button(settings, '确认')).click();
    await waitForText(settings, '[role="dialog"] [role="alert"]', '清除失败：数据库为只读，无法写入');
    expect(await noticeText(settings)).toContain('数据库以只读方式打开');
    await app.stop();
    expect(sha(file)).toBe(before);
    expect(count(file, 'gacha_records')).toBe(CHARS);
    expect(readdirSync(path.dirname(file))).toEqual(['quillamar.db']);
  });
});

describe('a database locked by another program', () => {
  let operator: FakeOperator;
  beforeAll(async () => {
    operator = await startOperator();
  });
  afterAll(async () => {
    await operator?.stop();
  });

  it('shows what is stored; an import and an account add name the lock and write nothing; once released the import stores', async () => {
    const dir = programDir((u) => copyFileSync(template, path.join(u, 'quillamar.db')));
    const file = path.join(dir, 'userdata', 'quillamar.db');
    const app = await start({ dir });
    const main = await app.page('main');
    await main.evaluate((uid) => localStorage.setItem('qlmr.activeUid', uid), UID);
    const records = await goTo(app, '/records');
    await waitForText(records, '[data-testid="filtered-total"]', `共 ${CHARS + 1} 条`);

    const other = new Database(file);
    other.exec('BEGIN EXCLUSIVE');
    try {
      const bytes = sha(file);
      expect(await importBackup(app, backupFile(app.home))).toContain('导入失败：数据库正被其他程序锁定。未写入任何数据。');
      const page = await app.page('main');
      expect(await waitForText(page, NOTICE, '无法写入数据库')).toContain('数据库正被其他程序锁定');
      await photographSettings(page, 'storage-locked', importAgain(display, 'JSON', backupFile(app.home)));

      const account = await goTo(app, '/account');
      await fillToken(account, 'e2e-account-token-hypergryph');
      await account.click('[data-testid="account-add"]');
      const error = await waitForText(account, '[data-testid="account-error"]', '账号未能保存');
      expect(error).toContain('数据库正被其他程序锁定');
      expect(error).not.toContain('认证失败');
      expect(sha(file)).toBe(bytes);
    } finally {
      other.exec('ROLLBACK');
      other.close();
    }
    expect(count(file, 'accounts')).toBe(1);
    expect(count(file, 'gacha_records')).toBe(CHARS);

    expect(await importBackup(app, backupFile(app.home))).toContain('导入成功：1 个账号，2 条新记录');
    const page = await app.page('main');
    await waitFor('the notice to go', async () => (await noticeText(page)) === null);
    await exitGracefully(app);
    expect(count(file, 'accounts')).toBe(2);
    expect(count(file, 'gacha_records')).toBe(CHARS + 2);
  });
});

describe('a database whose read locks another program holds', () => {
  const OTHER = { uid: '1:200', nickName: '小号', channelName: '官服' };
  const OTHER_CHARS = 7;
  const TOTAL = '[data-testid="filtered-total"]';
  interface Seen {
    total: string | null;
    notice: string | null;
    state: string | null;
  }

  // While the locks are held, a read tries for some seconds before it fails: every state the page
  // passes through is recorded in the page, so that none falls between two looks, and read once
  // the locks are gone.
  it('a switch of account shows the storage notice, never an account of 0 records, and the records once the locks go, without navigating', async () => {
    const dir = programDir((u) => copyFileSync(template, path.join(u, 'quillamar.db')));
    const file = path.join(dir, 'userdata', 'quillamar.db');
    const app = await start({ dir });
    const main = await app.page('main');
    await main.waitForSelector('aside.vk-sidebar');
    const db = await openDatabase(app);
    const at = Date.UTC(2024, 1, 1);
    await seedHistory(app, db, OTHER, Array.from({ length: OTHER_CHARS }, (_, i) => ({ seq: i + 1, poolId: 'special_1_0_1', poolName: '限定寻访', name: `角色${i}`, rarity: 4, at: at + i * 60_000 })));
    await main.evaluate((uid) => localStorage.setItem('qlmr.activeUid', uid), UID);
    const records = await goTo(app, '/records');
    await waitForText(records, TOTAL, `共 ${CHARS + 1} 条`);
    // Every state the page reaches from now on: the total, the notice, the page's state card.
    await records.evaluate((total) => {
      const seen: Seen[] = [];
      (window as unknown as { seen: Seen[] }).seen = seen;
      const text = (selector: string) => document.querySelector(selector)?.textContent ?? null;
      new MutationObserver(() => {
        const now = { total: text(total), notice: text('[data-testid="storage-notice"]'), state: text('.vk-records-state') };
        const last = seen[seen.length - 1];
        if (!last || last.total !== now.total || last.notice !== now.notice || last.state !== now.state) seen.push(now);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    }, TOTAL);
    const taken = () => records.evaluate(() => (window as unknown as { seen: Seen[] }).seen.splice(0));
    const tray = await app.page('tray-menu');

    for (const [uid, name, count] of [[OTHER.uid, OTHER.nickName, OTHER_CHARS], [UID, '旅人', CHARS + 1]] as const) {
      const from = app.stderr.length;
      const locks = await holdReadLocks(file);
      try {
        // The other window chooses the account; the read of its records fails after SQLite's tries.
        await tray.evaluate((u) => localStorage.setItem('qlmr.activeUid', u), uid);
        await waitFor('the failed read of the records', () => app.stderr.slice(from).includes('[useGachaRecordsData] Failed to load records: locking protocol'), 90_000);
        if (uid === OTHER.uid) {
          await records.waitForSelector('.vk-records-state');
          await photographBothThemes(records, 'records-unreadable');
        }
      } finally {
        await locks.release();
      }
      // Read again by itself: the records come and the notice goes.
      await waitFor(`the records of ${uid}`, async () => {
        const [total, head] = await records.evaluate((t) => [document.querySelector(t)?.textContent, document.querySelector('.vk-records-head__sub')?.textContent], TOTAL);
        return total === `共 ${count} 条` && head?.includes(name);
      }, 60_000);
      await waitFor('the notice to go', async () => (await noticeText(records)) === null);
      expect(await main.evaluate(() => location.pathname)).toBe('/records');

      const seen = await taken();
      // While the read failed: the notice with the lock as its reason, and the page saying that
      // what is stored cannot be read; no total at all until the account's own.
      const told = seen.findIndex((s) => s.notice?.includes('无法读取数据库：数据库正被其他程序锁定') && s.state?.includes('无法读取已保存的数据'));
      expect(told, JSON.stringify(seen)).toBeGreaterThanOrEqual(0);
      expect(seen[told].state).toContain('数据库正被其他程序锁定');
      expect(new Set(seen.filter((s) => s.total !== null).map((s) => s.total))).toEqual(new Set([`共 ${count} 条`]));
    }
    expect(app.stderr).toMatch(/\[storage\] 读取数据库失败 \(.*quillamar\.db\):.*locking protocol/);
    await exitGracefully(app);
    expect(sqlite3(file, 'PRAGMA integrity_check')).toBe('ok');
  }, 240_000);
});

describe('a full disk', () => {
  // A small file system of its own, where one can be mounted here.
  const mountable = (() => {
    const probe = mkdtempSync(path.join(tmpdir(), 'qlmr-mount-probe-'));
    const ok = spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=64k', 'tmpfs', probe]).status === 0;
    if (ok) spawnSync('umount', [probe]);
    removeTree(probe);
    if (!ok) console.warn('[store-trouble] a tmpfs cannot be mounted here: the full-disk case is skipped');
    return ok;
  })();

  it.skipIf(!mountable)('writes nothing of an import, says the disk is full and logs it', async () => {
    const dir = tempDir('qlmr-trouble-');
    const userdata = path.join(dir, 'userdata');
    mkdirSync(userdata);
    expect(spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=1m,mode=0755', 'tmpfs', userdata]).status).toBe(0);
    try {
      const file = path.join(userdata, 'quillamar.db');
      copyFileSync(template, file);
      const app = await start({ dir });
      const main = await app.page('main');
      await main.waitForSelector('aside.vk-sidebar');
      // The program has its database open; now the disk fills up.
      const free = () => Number(spawnSync('df', ['--output=avail', '-B1', userdata], { encoding: 'utf8' }).stdout.split('\n')[1]);
      writeFileSync(path.join(userdata, 'filler'), Buffer.alloc(Math.max(0, free() - 48 * 1024)));
      const bytes = sha(file);
      const big = path.join(app.home, 'big.vaskmoorgacha.json');
      const pulls = Array.from({ length: 5000 }, (_, i) => ({
        uid: '5:555', recordUid: `5:555_char_${i}`, seqId: String(i), poolId: 'standard', poolName: '常驻寻访'.repeat(8), charId: 'c', charName: '新角色',
        rarity: 4, isNew: false, isFree: false, gachaTs: String(1_700_000_000_000 + i), fetchedAt: 1_700_000_000_000,
      }));
      writeFileSync(big, JSON.stringify({ schemaVersion: 2, exportedAt: 0, accounts: [{ uid: '5:555', channelName: '新', roles: [], addedAt: 1 }], records: pulls }));
      expect(await importBackup(app, big)).toContain('导入失败：磁盘已满。未写入任何数据。');
      expect(await waitForText(await app.page('main'), NOTICE, '无法写入数据库')).toContain('磁盘已满');
      expect(app.stderr).toMatch(/\[storage\] 写入数据库失败 \(.*quillamar\.db\):.*database or disk is full/);
      expect(sha(file)).toBe(bytes);
      await app.stop();
      removeTree(path.join(userdata, 'filler'));
      expect(count(file, 'accounts')).toBe(1);
      expect(count(file, 'gacha_records')).toBe(CHARS);
    } finally {
      spawnSync('umount', ['-l', userdata]);
    }
  });
});
