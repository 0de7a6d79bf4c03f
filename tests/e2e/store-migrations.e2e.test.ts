// The record store at start-up in the running program: where the database file is made, what an
// earlier version's database and local-storage data become, the duplicate clean-up, and the
// tray-menu window's refused database.
import Database from 'better-sqlite3';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { ConsoleMessage } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { STORAGE_KEYS } from '../../web/store/types';
import { Display, GACHA_TABLE, ROOT, launch, removeTree, waitFor, type AppProcess } from './lib/harness';
import { openDatabase, select as selectRows } from './lib/pages';
import { PAGE_INFO_LOG, dump, exitGracefully, localStore, oldDatabase, pageLines, sqlite3 } from './lib/store';

let display: Display;
const running: AppProcess[] = [];
const scratch: string[] = [];

beforeAll(async () => {
  display = await Display.start();
});

afterAll(async () => {
  for (const app of running) await app.stop();
  await display?.stop();
  for (const d of scratch) removeTree(d);
});

function tempDir(prefix: string): string {
  const d = mkdtempSync(path.join(tmpdir(), prefix));
  scratch.push(d);
  return d;
}

async function start(opts: Parameters<typeof launch>[1] = {}): Promise<AppProcess> {
  const app = await launch(display, { ...opts, env: PAGE_INFO_LOG });
  running.push(app);
  return app;
}

/** Rows of the database the store opened, through the main window's SQL calls. */
const select = async (app: AppProcess, query: string) => selectRows(app, await openDatabase(app), query);

/** One line per column: table, name, type and constraints, as SQLite reports them. */
function columns(file: string): string[] {
  const out = execFileSync(
    'sqlite3',
    [
      '-json',
      file,
      `SELECT m.name AS t, p.name, p.type, p."notnull" AS nn, p.dflt_value AS dflt, p.pk
       FROM sqlite_master m, pragma_table_info(m.name) p WHERE m.type = 'table' ORDER BY m.name, p.cid`,
    ],
    { encoding: 'utf8' },
  );
  return (JSON.parse(out) as { t: string; name: string; type: string; nn: number; dflt: string | null; pk: number }[]).map(
    (c) => `${c.t}.${c.name} ${c.type}${c.nn ? ' NOT NULL' : ''}${c.dflt !== null ? ` DEFAULT ${c.dflt}` : ''}${c.pk ? ' PRIMARY KEY' : ''}`,
  );
}

const RECORD_COLUMNS = (table: string, kind: 'character' | 'weapon') => [
  `${table}.record_uid TEXT PRIMARY KEY`,
  `${table}.uid TEXT NOT NULL`,
  `${table}.pool_id TEXT NOT NULL`,
  `${table}.pool_name TEXT NOT NULL`,
  ...(kind === 'character'
    ? [`${table}.char_id TEXT NOT NULL`, `${table}.char_name TEXT NOT NULL`]
    : [`${table}.weapon_id TEXT NOT NULL`, `${table}.weapon_name TEXT NOT NULL`, `${table}.weapon_type TEXT NOT NULL`]),
  `${table}.rarity INTEGER NOT NULL`,
  `${table}.is_new INTEGER NOT NULL`,
  ...(kind === 'character' ? [`${table}.is_free INTEGER NOT NULL`] : []),
  `${table}.gacha_ts TEXT NOT NULL`,
  `${table}.seq_id TEXT NOT NULL`,
  `${table}.fetched_at INTEGER NOT NULL`,
  `${table}.category TEXT NOT NULL DEFAULT '${kind}'`,
];

const RECORD_TABLES = [...RECORD_COLUMNS('gacha_records', 'character'), ...RECORD_COLUMNS('weapon_records', 'weapon')];

// An earlier version's database: its accounts table has four columns.
const OLD_ACCOUNTS = 'CREATE TABLE accounts (uid TEXT PRIMARY KEY, channel_name TEXT NOT NULL, roles TEXT NOT NULL, added_at INTEGER NOT NULL)';
const OLD_WEAPONS = `CREATE TABLE weapon_records (record_uid TEXT PRIMARY KEY, uid TEXT NOT NULL, pool_id TEXT NOT NULL,
  pool_name TEXT NOT NULL, weapon_id TEXT NOT NULL, weapon_name TEXT NOT NULL, weapon_type TEXT NOT NULL, rarity INTEGER NOT NULL,
  is_new INTEGER NOT NULL, gacha_ts TEXT NOT NULL, seq_id TEXT NOT NULL, fetched_at INTEGER NOT NULL,
  category TEXT NOT NULL DEFAULT 'weapon', FOREIGN KEY (uid) REFERENCES accounts(uid))`;

function writeOldDatabase(db: Database.Database, char: [string, string, string][], weapon: [string, string, string][] = []) {
  db.pragma('foreign_keys = OFF');
  db.exec(OLD_ACCOUNTS);
  db.exec(GACHA_TABLE);
  db.exec(OLD_WEAPONS);
  db.prepare('INSERT INTO accounts VALUES (?, ?, ?, ?)').run('1:777', '旧账号', '[{"serverId":"1","roleId":"777"}]', 1_600_000_000_000);
  const c = db.prepare(`INSERT INTO gacha_records (record_uid, uid, pool_id, pool_name, char_id, char_name, rarity, is_new, is_free,
    gacha_ts, seq_id, fetched_at) VALUES (?, ?, 'standard', '常驻', 'c', '角色', 4, 0, 0, '1600000000000', ?, 1)`);
  for (const [recordUid, uid, seq] of char) c.run(recordUid, uid, seq);
  const w = db.prepare(`INSERT INTO weapon_records (record_uid, uid, pool_id, pool_name, weapon_id, weapon_name, weapon_type, rarity,
    is_new, gacha_ts, seq_id, fetched_at) VALUES (?, ?, 'weponbox_1', '武库', 'w', '武器', 'sword', 5, 0, '1600000000000', ?, 1)`);
  for (const [recordUid, uid, seq] of weapon) w.run(recordUid, uid, seq);
}

// The native command's own lines on standard error.
// The record store's own local-storage entries (other subsystems keep theirs beside them).
const STORE_KEYS = new Set<string>(Object.values(STORAGE_KEYS));
const storeKeys = (entries: Record<string, string>) =>
  Object.fromEntries(Object.entries(entries).filter(([k]) => STORE_KEYS.has(k) || k.startsWith(STORAGE_KEYS.TOKEN_BY_PROVIDER_PREFIX)));

const migrationLine = (app: AppProcess) => app.stderr.split('\n').filter((l) => l.startsWith('[db]'));

describe('a first start without earlier data', () => {
  let app: AppProcess;

  beforeAll(async () => {
    app = await start();
  });

  it('refuses the database to the tray-menu window at its boot, and the main window is unaffected', async () => {
    const tray = await app.page('tray-menu');
    const main = await app.page('main');
    await main.waitForSelector('aside.vk-sidebar');
    // The boot again in the tray-menu window, watched from its own console.
    const seen: string[] = [];
    const onConsole = (m: ConsoleMessage) => seen.push(`${m.type()} ${m.text()}`);
    tray.on('console', onConsole);
    await tray.reload();
    await waitFor('the boot of the tray page', () => seen.some((l) => l.includes('[App]')));
    tray.off('console', onConsole);
    const refused = 'Command plugin:sql|load not allowed by ACL';
    expect(seen.filter((l) => /\[(storage|App|db|migration)\]/.test(l))).toEqual([
      `error [storage] 初始化失败: ${refused}`,
      `error [App] 存储系统初始化失败: ${refused}`,
    ]);
    expect(await tray.evaluate(() => location.pathname)).toBe('/tray-menu');
    expect(await tray.evaluate(() => document.getElementById('root')!.childElementCount)).toBeGreaterThan(0);

    // The first boots of both windows: the main window opened the database, the tray-menu window was refused.
    const storageLines = pageLines(app).filter((l) => /^\[(storage|App)\]/.test(l));
    expect(storageLines.filter((l) => l === '[storage] SQLite 初始化成功')).toHaveLength(1);
    expect(storageLines.filter((l) => l.includes('初始化失败'))).toEqual([
      `[storage] 初始化失败: ${refused}`,
      `[App] 存储系统初始化失败: ${refused}`,
      `[storage] 初始化失败: ${refused}`,
      `[App] 存储系统初始化失败: ${refused}`,
    ]);
    expect(await select(app, 'SELECT count(*) AS n FROM accounts')).toEqual([{ n: 0 }]);
    expect(await localStore(main)).toMatchObject({ 'qlmr.local_data_schema_version': '3', 'qlmr.sqlite_migration_completed': 'true' });
  });

  it('makes userdata/quillamar.db beside the executable with the tables, columns and indexes of the store', async () => {
    expect(migrationLine(app)).toEqual([]);
    await exitGracefully(app);
    expect(readdirSync(path.join(app.dir, 'userdata'))).toEqual(['quillamar.db']);
    expect(existsSync(oldDatabase(app.home))).toBe(false);
    expect(columns(app.dbFile)).toEqual([
      'accounts.uid TEXT PRIMARY KEY',
      'accounts.hg_uid TEXT',
      'accounts.provider TEXT',
      'accounts.channel_name TEXT NOT NULL',
      'accounts.roles TEXT NOT NULL',
      'accounts.added_at INTEGER NOT NULL',
      ...RECORD_TABLES,
    ]);
    expect(sqlite3(app.dbFile, "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY rowid")).toBe(
      [
        'idx_gacha_uid|gacha_records',
        'idx_gacha_ts|gacha_records',
        'idx_weapon_uid|weapon_records',
        'idx_weapon_ts|weapon_records',
        'idx_gacha_uid_order|gacha_records',
        'idx_weapon_uid_order|weapon_records',
      ].join('\n'),
    );
    for (const [index, columns] of [
      ['idx_gacha_uid', 'uid'],
      ['idx_gacha_ts', 'gacha_ts'],
      ['idx_weapon_uid', 'uid'],
      ['idx_weapon_ts', 'gacha_ts'],
      ['idx_gacha_uid_order', 'uid gacha_ts seq_id'],
      ['idx_weapon_uid_order', 'uid gacha_ts seq_id'],
    ]) {
      expect(sqlite3(app.dbFile, `SELECT group_concat(name, ' ') FROM (SELECT name FROM pragma_index_info('${index}') ORDER BY seqno)`), index).toBe(columns);
    }
    for (const table of ['gacha_records', 'weapon_records']) {
      expect(sqlite3(app.dbFile, `SELECT "table", "from", "to" FROM pragma_foreign_key_list('${table}')`)).toBe('accounts|uid|uid');
    }
  });
});

describe('a first start with an earlier version’s database', () => {
  it('copies it once with the log line, adds the account columns and removes the duplicate records, leaving the old file as it was', async () => {
    const home = tempDir('qlmr-e2e-home-');
    const old = oldDatabase(home);
    mkdirSync(path.dirname(old), { recursive: true });
    const db = new Database(old);
    writeOldDatabase(
      db,
      [
        ['1:777_char_5', '1:777', '5'],
        ['1:777_5', '1:777', '5'], // sorts before the canonical uid, which stays all the same
        ['2:1_char_5', '2:1', '5'], // another account's pull with that sequence id
        ['x_b', '1:777', '9'],
        ['x_a', '1:777', '9'], // no canonical uid in the group: the smallest stays
        ['1:777_char_6', '1:777', '6'],
      ],
      [
        ['1:777_weapon_3', '1:777', '3'],
        ['1:777_weapon_3_copy', '1:777', '3'],
      ],
    );
    db.close();
    const oldBytes = readFileSync(old);

    let app = await start({ home });
    const line = `[db] 已从旧路径迁移数据库 (${oldBytes.length} bytes): ${old} -> ${app.dbFile}`;
    expect(migrationLine(app)).toEqual([line]);
    expect(app.stderr).toContain(`${line}\n`);
    expect(await select(app, 'SELECT uid, hg_uid, provider, channel_name, added_at FROM accounts')).toEqual([
      { uid: '1:777', hg_uid: null, provider: null, channel_name: '旧账号', added_at: 1_600_000_000_000 },
    ]);
    expect(await select(app, 'SELECT record_uid FROM gacha_records ORDER BY record_uid')).toEqual(
      ['1:777_char_5', '1:777_char_6', '2:1_char_5', 'x_a'].map((record_uid) => ({ record_uid })),
    );
    expect(await select(app, 'SELECT record_uid FROM weapon_records')).toEqual([{ record_uid: '1:777_weapon_3' }]);
    expect(pageLines(app)).toContain('[storage] 已清理本地重复记录: 角色 2 条, 武器 1 条');

    await exitGracefully(app);
    expect(readFileSync(old).equals(oldBytes)).toBe(true);
    expect(readdirSync(path.join(app.dir, 'userdata'))).toEqual(['quillamar.db']);
    const schema = columns(app.dbFile);
    expect(schema.filter((c) => c.startsWith('accounts.'))).toEqual([
      'accounts.uid TEXT PRIMARY KEY',
      'accounts.channel_name TEXT NOT NULL',
      'accounts.roles TEXT NOT NULL',
      'accounts.added_at INTEGER NOT NULL',
      'accounts.hg_uid TEXT',
      'accounts.provider TEXT',
    ]);
    expect(sqlite3(app.dbFile, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'")).toBe('6');
    const before = dump(app.dbFile);

    // The next start finds its own database: no copy, no new columns, nothing cleaned.
    app = await start({ dir: app.dir, home });
    expect(migrationLine(app)).toEqual([]);
    expect(pageLines(app).filter((l) => l.includes('重复记录'))).toEqual([]);
    await exitGracefully(app);
    expect(columns(app.dbFile)).toEqual(schema);
    expect(dump(app.dbFile)).toBe(before);
    expect(readFileSync(old).equals(oldBytes)).toBe(true);
  });

  it('takes the rows still in the WAL file beside it into the copy', async () => {
    const home = tempDir('qlmr-e2e-home-');
    const old = oldDatabase(home);
    mkdirSync(path.dirname(old), { recursive: true });
    // An earlier version that ended while its rows were only in the WAL file: the two files as it left them.
    const staging = path.join(tempDir('qlmr-e2e-wal-'), 'quillamar.db');
    const writer = new Database(staging);
    writer.pragma('journal_mode = WAL');
    writer.pragma('wal_autocheckpoint = 0');
    writeOldDatabase(writer, [
      ['1:777_char_1', '1:777', '1'],
      ['1:777_char_2', '1:777', '2'],
    ]);
    const pages = Number(writer.pragma('page_count', { simple: true })) * Number(writer.pragma('page_size', { simple: true }));
    copyFileSync(staging, old);
    copyFileSync(`${staging}-wal`, `${old}-wal`);
    writer.close();
    const oldBytes = readFileSync(old);
    const walBytes = readFileSync(`${old}-wal`);
    expect(walBytes.length).toBeGreaterThan(0);
    // The old file alone does not hold the rows.
    const alone = path.join(tempDir('qlmr-e2e-alone-'), 'alone.db');
    copyFileSync(old, alone);
    expect(sqlite3(alone, "SELECT count(*) FROM sqlite_master WHERE name = 'gacha_records'")).toBe('0');

    const app = await start({ home });
    expect(migrationLine(app)).toEqual([`[db] 已从旧路径迁移数据库 (${pages} bytes): ${old} -> ${app.dbFile}`]);
    expect(await select(app, 'SELECT record_uid FROM gacha_records ORDER BY record_uid')).toEqual([
      { record_uid: '1:777_char_1' },
      { record_uid: '1:777_char_2' },
    ]);
    expect(await select(app, 'SELECT channel_name FROM accounts')).toEqual([{ channel_name: '旧账号' }]);
    await exitGracefully(app);
    expect(readFileSync(old).equals(oldBytes)).toBe(true);
    expect(readFileSync(`${old}-wal`).equals(walBytes)).toBe(true);
    expect(readdirSync(path.join(app.dir, 'userdata'))).toEqual(['quillamar.db']);
    expect(statSync(app.dbFile).size).toBeGreaterThanOrEqual(pages);
  });
});

describe('an earlier version’s database left by an interrupted transaction', () => {
  it('is copied in its last committed state, not with the half-written pages', async () => {
    const home = tempDir('qlmr-e2e-home-');
    const old = oldDatabase(home);
    mkdirSync(path.dirname(old), { recursive: true });
    // An earlier version killed in the middle of a transaction whose pages had already reached the
    // file: the file alone holds part of the update, its rollback journal the pages before it.
    const crash = spawnSync(
      process.execPath,
      [
        '-e',
        `const Database = require(${JSON.stringify(path.join(ROOT, 'node_modules/better-sqlite3'))});
         const db = new Database(process.argv[1]);
         db.pragma('foreign_keys = OFF');
         db.exec(${JSON.stringify(`${OLD_ACCOUNTS}; ${GACHA_TABLE}; ${OLD_WEAPONS}`)});
         const ins = db.prepare("INSERT INTO gacha_records VALUES (?, '1:777', 'standard', ?, 'c', '角色', 4, 0, 0, '1600000000000', ?, 1, 'character')");
         db.transaction(() => { for (let i = 1; i <= 300; i++) ins.run('1:777_char_' + i, '常驻'.padEnd(500, '.'), String(i)); })();
         process.stdout.write(String(require('node:fs').statSync(process.argv[1]).size));
         db.pragma('cache_size = 2');
         db.exec('BEGIN');
         db.exec("UPDATE gacha_records SET pool_name = 'half-written'");
         process.kill(process.pid, 'SIGKILL');`,
        old,
      ],
      { encoding: 'utf8' },
    );
    expect(crash.signal).toBe('SIGKILL');
    const committedBytes = Number(crash.stdout);
    expect(existsSync(`${old}-journal`)).toBe(true);
    const alone = path.join(tempDir('qlmr-e2e-alone-'), 'alone.db');
    copyFileSync(old, alone);
    expect(Number(sqlite3(alone, "SELECT count(*) FROM gacha_records WHERE pool_name = 'half-written'"))).toBeGreaterThan(0);
    const oldBytes = readFileSync(old);
    const journalBytes = readFileSync(`${old}-journal`);

    const app = await start({ home });
    expect(migrationLine(app)).toEqual([`[db] 已从旧路径迁移数据库 (${committedBytes} bytes): ${old} -> ${app.dbFile}`]);
    expect(await select(app, "SELECT count(*) AS n, sum(pool_name LIKE '常驻%') AS committed FROM gacha_records")).toEqual([{ n: 300, committed: 300 }]);
    await exitGracefully(app);
    expect(sqlite3(app.dbFile, 'PRAGMA integrity_check')).toBe('ok');
    expect(readdirSync(path.join(app.dir, 'userdata'))).toEqual(['quillamar.db']);
    // The interrupted transaction was rolled back in a private copy only.
    expect(readFileSync(old).equals(oldBytes)).toBe(true);
    expect(readFileSync(`${old}-journal`).equals(journalBytes)).toBe(true);
  });
});

describe('legacy local-storage data', () => {
  const LEGACY_CHARS = 450;

  it('is moved into the database and re-keyed at the next start, an entry the tables cannot take refused, and the start after that changes nothing', async () => {
    let app = await start();
    let main = await app.page('main');
    await main.waitForSelector('aside.vk-sidebar');
    // What an earlier version left in the profile: lists of accounts and records keyed by the bare
    // operator uid, and none of this version's marks.
    await main.evaluate((n) => {
      const role = { serverId: '1', roleId: '777', serverName: '一区', nickName: '旅人', level: 30 };
      localStorage.setItem(
        'qlmr.accounts',
        JSON.stringify([
          { uid: '123', channelName: '官服', roles: [role], addedAt: 1_700_000_000_000 },
          { uid: '2:55', channelName: '已是新格式', roles: [], addedAt: 1_700_000_100_000 },
          { uid: '999', roles: [] }, // no channel name: skipped
        ]),
      );
      const chars = Array.from({ length: n }, (_, i) => ({
        uid: '123',
        recordUid: `123_char_${i + 1}`,
        seqId: String(i + 1),
        poolId: 'special_1_0_1',
        poolName: '限定寻访',
        charId: `chr_${i % 7}`,
        charName: `角色${i % 7}`,
        rarity: 3 + (i % 4),
        isNew: i === 0,
        gachaTs: String(1_700_000_000_000 + i * 1000),
        fetchedAt: 1_700_000_500_000,
      }));
      chars.push({ uid: '123', recordUid: '123_char_x', poolId: 'special_1_0_1' } as (typeof chars)[number]); // no sequence id: skipped
      // One the tables cannot take: refused and logged, and the move still completes.
      chars.push({ ...chars[0], recordUid: '123_char_bad', seqId: 'bad', charName: { secret: 'not-a-name' } } as unknown as (typeof chars)[number]);
      localStorage.setItem('qlmr.gachaRecords', JSON.stringify(chars));
      localStorage.setItem(
        'qlmr.weaponRecords',
        JSON.stringify(
          ['1', '2', '3'].map((seqId) => ({
            uid: '123',
            recordUid: `123_weapon_${seqId}`,
            seqId,
            poolId: 'weponbox_1_0_1',
            poolName: '武库',
            weaponId: 'wpn_1',
            weaponName: '刃',
            weaponType: 'sword',
            rarity: 5,
            gachaTs: '1700000000000',
          })),
        ),
      );
      localStorage.setItem('qlmr.activeUid', '123');
      localStorage.removeItem('qlmr.sqlite_migration_completed');
      localStorage.removeItem('qlmr.local_data_schema_version');
    }, LEGACY_CHARS);

    await exitGracefully(app);
    app = await start({ dir: app.dir, home: app.home });
    main = await app.page('main');
    // The sidebar shows the re-keyed active account.
    await waitFor('the active account in the sidebar', () => main.$eval('aside.vk-sidebar', (el) => el.textContent?.includes('旅人')).catch(() => false));
    const lines = pageLines(app);
    for (const expected of [
      `[migration] 跳过无法保存的角色记录: 第 ${LEGACY_CHARS + 2} 条（char_name）`,
      '[migration] 迁移账号: 2 条',
      `[migration] 迁移角色记录: ${LEGACY_CHARS} 条`,
      '[migration] 迁移武器记录: 3 条',
      '[migration] 迁移账号主键格式: v1 -> v3',
      '[migration] 账号主键格式迁移完成，转换了 1 个账号',
      '[storage] 已完成 localStorage → SQLite 迁移',
    ]) {
      expect(lines).toContain(expected);
    }
    expect(lines.filter((l) => l.startsWith('[App] 数据迁移完成:'))).toHaveLength(1);
    expect(app.stderr).not.toContain('not-a-name');
    const store = await localStore(main);
    for (const key of ['qlmr.accounts', 'qlmr.gachaRecords', 'qlmr.weaponRecords']) expect(store).not.toHaveProperty([key]);
    expect(store).toMatchObject({
      'qlmr.activeUid': '1:777',
      'qlmr.local_data_schema_version': '3',
      'qlmr.sqlite_migration_completed': 'true',
    });
    expect(await select(app, 'SELECT uid, hg_uid, provider, channel_name, roles, added_at FROM accounts ORDER BY uid')).toEqual([
      {
        uid: '1:777',
        hg_uid: '123',
        provider: 'hypergryph',
        channel_name: '官服',
        roles: JSON.stringify([{ serverId: '1', roleId: '777', serverName: '一区', nickName: '旅人', level: 30 }]),
        added_at: 1_700_000_000_000,
      },
      { uid: '2:55', hg_uid: null, provider: 'hypergryph', channel_name: '已是新格式', roles: '[]', added_at: 1_700_000_100_000 },
    ]);
    expect(
      await select(
        app,
        `SELECT uid, count(*) AS n, sum(record_uid = uid || '_char_' || seq_id) AS keyed, sum(is_new) AS new, min(rarity) AS lo, max(rarity) AS hi
         FROM gacha_records GROUP BY uid`,
      ),
    ).toEqual([{ uid: '1:777', n: LEGACY_CHARS, keyed: LEGACY_CHARS, new: 1, lo: 3, hi: 6 }]);
    expect(await select(app, 'SELECT record_uid, gacha_ts, fetched_at > 0 AS stamped FROM weapon_records ORDER BY seq_id')).toEqual(
      ['1', '2', '3'].map((s) => ({ record_uid: `1:777_weapon_${s}`, gacha_ts: '1700000000000', stamped: 1 })),
    );

    await exitGracefully(app);
    const data = dump(app.dbFile);
    app = await start({ dir: app.dir, home: app.home });
    main = await app.page('main');
    await main.waitForSelector('aside.vk-sidebar');
    expect(storeKeys(await localStore(main))).toEqual(storeKeys(store));
    expect(pageLines(app).filter((l) => /^\[(migration|db)\]|迁移/.test(l))).toEqual([]);
    expect(pageLines(app)).toContain('[storage] SQLite 初始化成功');
    await exitGracefully(app);
    expect(dump(app.dbFile)).toBe(data);
  });
});
