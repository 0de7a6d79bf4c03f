import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Display, GACHA_INSERT, GACHA_TABLE, launch, type AppProcess } from './lib/harness';

let display: Display;
let app: AppProcess;
let db: string;

beforeAll(async () => {
  display = await Display.start();
  app = await launch(display);
  const [kind, url] = await app.invoke('main', 'prepare_db_path');
  expect(kind).toBe('ok');
  db = url as string;
  expect(db).toBe(`sqlite:${app.dbFile}`);
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
});

const execute = (query: string, values: unknown[] = []) => app.invoke('main', 'plugin:sql|execute', { db, query, values });
const select = (query: string, values: unknown[] = []) => app.invoke('main', 'plugin:sql|select', { db, query, values });

// What the file beside the executable holds, read past the program.
function sqlite3(query: string): string {
  return execFileSync('sqlite3', [app.dbFile, query], { encoding: 'utf8' }).trim();
}

describe('the database through the page', () => {
  it('opens the file prepare_db_path names, once, and answers its address as handle', async () => {
    const main = await app.page('main');
    // Two loads at once share one connection.
    const handles = await main.evaluate(
      (url) => Promise.all([1, 2].map(() => window.__QLMR_HOST__!.invoke('plugin:sql|load', { db: url }))),
      db,
    );
    expect(handles).toEqual([db, db]);
    expect(existsSync(app.dbFile)).toBe(true);
    expect(await execute('CREATE TEMP TABLE scratch (a)')).toEqual(['ok', [0, 0]]);
    expect(await app.invoke('main', 'plugin:sql|load', { db })).toEqual(['ok', db]);
    expect(await select('SELECT count(*) AS n FROM temp.scratch')).toEqual(['ok', [{ n: 0 }]]);
  });

  it('stores and returns record rows with numbers as numbers and text as text', async () => {
    expect(await execute(GACHA_TABLE)).toEqual(['ok', [0, 0]]);
    // As the import sends them (gacha_ts as digit text) and as cloud sync may (numbers, booleans).
    const imported = ['1:777_char_100', '1:777', 'special_1_0_1', '限定', 'char_1', '角色', 6, 1, 0, '1700000000123', '100', 1700000001000, 'character'];
    const fromCloud = ['1:777_char_99', '1:777', 'special_1_0_1', '限定', 'char_2', '角色二', '5', true, false, 1700000000, 99, 1700000001000.0, 'character'];
    expect(await execute(GACHA_INSERT, imported)).toEqual(['ok', [1, 1]]);
    expect(await execute(GACHA_INSERT, fromCloud)).toEqual(['ok', [1, 2]]);
    expect((await execute(GACHA_INSERT, imported))[1]).toEqual([0, 2]);
    expect(await execute('CREATE INDEX IF NOT EXISTS idx_gacha_uid ON gacha_records(uid)')).toEqual(['ok', [0, 2]]);

    const [kind, rows] = await select('SELECT * FROM gacha_records WHERE uid = $1 ORDER BY gacha_ts DESC, seq_id DESC', ['1:777']);
    expect(kind).toBe('ok');
    expect(rows).toEqual([
      {
        record_uid: '1:777_char_100', uid: '1:777', pool_id: 'special_1_0_1', pool_name: '限定', char_id: 'char_1', char_name: '角色',
        rarity: 6, is_new: 1, is_free: 0, gacha_ts: '1700000000123', seq_id: '100', fetched_at: 1700000001000, category: 'character',
      },
      {
        record_uid: '1:777_char_99', uid: '1:777', pool_id: 'special_1_0_1', pool_name: '限定', char_id: 'char_2', char_name: '角色二',
        rarity: 5, is_new: 1, is_free: 0, gacha_ts: '1700000000', seq_id: '99', fetched_at: 1700000001000, category: 'character',
      },
    ]);
    expect(await select('SELECT $2 AS second, $1 AS first, $2 AS again, $3 AS absent, $4 AS half', ['a', 'b', null, 0.5])).toEqual([
      'ok',
      [{ second: 'b', first: 'a', again: 'b', absent: null, half: 0.5 }],
    ]);
    // The rows are in the file beside the executable.
    expect(sqlite3('SELECT count(*), typeof(rarity), typeof(gacha_ts) FROM gacha_records GROUP BY 2, 3')).toBe('2|integer|text');
    expect(sqlite3('PRAGMA foreign_keys')).toBe('0');
  });

  it('refuses a second statement, ATTACH and every other database file', async () => {
    expect(await execute('DELETE FROM gacha_records; DROP TABLE gacha_records')).toEqual([
      'err',
      'only one statement can run per call; the query goes on after the first',
    ]);
    expect(await select('SELECT count(*) AS n FROM gacha_records')).toEqual(['ok', [{ n: 2 }]]);

    const other = path.join(app.dir, 'other.db');
    expect(await execute('ATTACH DATABASE $1 AS o', [other])).toEqual(['err', 'not authorized']);
    for (const url of [`sqlite:${other}`, `sqlite:${app.dir}/userdata/../userdata/quillamar.db`, 'sqlite::memory:', `sqlite:${app.dbFile}?mode=ro`]) {
      expect(await app.invoke('main', 'plugin:sql|load', { db: url })).toEqual(['err', `refused to open ${url}: only ${db} can be opened`]);
    }
    expect(existsSync(other)).toBe(false);
    expect(await app.invoke('main', 'plugin:sql|select', { db: `sqlite:${other}`, query: 'SELECT 1', values: [] })).toEqual([
      'err',
      `database sqlite:${other} is not loaded`,
    ]);
    expect(await execute('INSERT INTO nowhere VALUES (1)')).toEqual(['err', 'no such table: nowhere']);
    expect(await app.invoke('tray-menu', 'plugin:sql|select', { db, query: 'SELECT 1', values: [] })).toEqual([
      'err',
      'Command plugin:sql|select not allowed by ACL',
    ]);
  });

  it('runs calls the page sends at once one after the other, in order', async () => {
    expect(await execute('CREATE TABLE burst (uid TEXT PRIMARY KEY, n INTEGER)')).toEqual(['ok', [0, 2]]);
    const main = await app.page('main');
    const result = await main.evaluate(async (url) => {
      const host = window.__QLMR_HOST__!;
      const calls: Promise<unknown>[] = [];
      for (let i = 0; i < 300; i++) {
        calls.push(host.invoke('plugin:sql|execute', { db: url, query: 'INSERT OR IGNORE INTO burst (uid, n) VALUES ($1, $2)', values: [`u${i % 200}`, i] }));
        if (i % 100 === 99) calls.push(host.invoke('plugin:sql|select', { db: url, query: 'SELECT count(*) AS n FROM burst', values: [] }));
      }
      return Promise.all(calls);
    }, db);
    const inserts = result.filter((r) => Array.isArray(r) && typeof r[0] === 'number') as [number, number][];
    const counts = result.filter((r) => Array.isArray(r) && typeof r[0] === 'object') as { n: number }[][];
    expect(inserts).toHaveLength(300);
    expect(inserts.reduce((sum, [affected]) => sum + affected, 0)).toBe(200);
    expect(counts.map((c) => c[0].n)).toEqual([100, 200, 200]);
    expect(sqlite3('SELECT count(*), min(n), max(n) FROM burst')).toBe('200|0|199');
  });

  it('gives long answers whole and in order, rows and compact alike', async () => {
    const main = await app.page('main');
    const seen = await main.evaluate(async (url) => {
      const host = window.__QLMR_HOST__!;
      const rows = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 30000) SELECT x AS n, printf('%d%030d', x, x) AS t FROM c";
      const order: string[] = [];
      const [objects, compact, one] = await Promise.all(
        [
          ['rows', { db: url, query: rows, values: [] }],
          ['compact', { db: url, query: rows, values: [], compact: true }],
          ['one', { db: url, query: 'SELECT 1 AS one', values: [] }],
        ].map(([name, args]) => host.invoke('plugin:sql|select', args as Record<string, unknown>).then((v) => (order.push(name as string), v))),
      );
      const list = objects as { n: number; t: string }[];
      const parsed = JSON.parse(compact as string) as { rows: number; columns: string[] };
      return {
        order,
        rows: list.length,
        allRight: list.every((r, i) => r.n === i + 1 && r.t === String(i + 1) + String(i + 1).padStart(30, '0') && Object.keys(r).join() === 'n,t'),
        compactLength: (compact as string).length,
        compact: [parsed.rows, parsed.columns],
        one,
      };
    }, db);
    // Both long answers pass the size of one piece (512 Ki characters).
    expect(seen.compactLength).toBeGreaterThan(512 * 1024);
    expect(seen).toEqual({ order: ['rows', 'compact', 'one'], rows: 30_000, allRight: true, compactLength: seen.compactLength, compact: [30_000, ['n', 't']], one: [{ one: 1 }] });
  });

  it('stops a statement that runs on when the database is closed, and answers the calls after it', async () => {
    const main = await app.page('main');
    const [runaway, closed, after] = await main.evaluate(async (url) => {
      const host = window.__QLMR_HOST__!;
      const settled = (p: Promise<unknown>) => p.then((v) => ['ok', v], (e) => ['err', String(e)]);
      const runaway = settled(host.invoke('plugin:sql|select', { db: url, query: 'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) AS n FROM c', values: [] }));
      const closed = settled(host.invoke('plugin:sql|close', { db: url }));
      const after = settled(host.invoke('plugin:sql|select', { db: url, query: 'SELECT 1 AS one', values: [] }));
      return Promise.all([runaway, closed, after]);
    }, db);
    expect(runaway).toEqual(['err', 'stopped: the database was closed while the statement ran']);
    expect(closed).toEqual(['ok', true]);
    expect(after).toEqual(['err', `database ${db} is not loaded`]);
    expect(await app.invoke('main', 'plugin:sql|load', { db })).toEqual(['ok', db]);
  });

  it('closes the connection and opens it again on the next load', async () => {
    expect(await app.invoke('main', 'plugin:sql|close', { db })).toEqual(['ok', true]);
    expect(await select('SELECT 1 AS one')).toEqual(['err', `database ${db} is not loaded`]);
    expect(await app.invoke('main', 'plugin:sql|load', { db })).toEqual(['ok', db]);
    expect(await select('SELECT count(*) AS n FROM burst')).toEqual(['ok', [{ n: 200 }]]);
  });

  it('keeps the durability settings out of the pages\' reach', async () => {
    for (const [query, name] of [['PRAGMA journal_mode=OFF', 'journal_mode'], ['PRAGMA synchronous = OFF', 'synchronous']]) {
      expect(await execute(query)).toEqual(['err', `PRAGMA ${name} cannot be changed: the host keeps the database's durability settings`]);
    }
    expect(await select('PRAGMA journal_mode')).toEqual(['ok', [{ journal_mode: 'wal' }]]);
    expect(sqlite3('PRAGMA journal_mode')).toBe('wal');
    // Nor any other setting; reads and the schema's own answer.
    for (const [query, name] of [['PRAGMA hard_heap_limit=1500000', 'hard_heap_limit'], ['PRAGMA query_only=ON', 'query_only'], ['PRAGMA user_version = 3', 'user_version']]) {
      expect(await execute(query)).toEqual(['err', `PRAGMA ${name} cannot be changed: pages read pragmas but set none`]);
    }
    expect(await select('PRAGMA query_only')).toEqual(['ok', [{ query_only: 0 }]]);
    expect(await select('SELECT count(*) AS n FROM pragma_table_info($1)', ['gacha_records'])).toEqual(['ok', [{ n: 13 }]]);
  });

  it('keeps page SQL away from native code and the connection\'s settings, and the program runs on', async () => {
    const refusedFunction = 'function fts3_tokenizer() cannot be called: it reaches files or native code';
    // A library address out, a chosen address in, a table that would call through it.
    expect(await select("SELECT hex(fts3_tokenizer('simple'))")).toEqual(['err', refusedFunction]);
    expect(await select("SELECT fts3_tokenizer('x', x'4141414141414141')")).toEqual(['err', refusedFunction]);
    expect(await execute('CREATE VIRTUAL TABLE temp.t USING fts3(tokenize=x)')).toEqual(['err', 'virtual tables cannot be created (module fts3)']);
    expect(await execute('PRAGMA foreign_keys=ON')).toEqual(['err', "PRAGMA foreign_keys cannot be changed: the host keeps the connection's settings"]);
    // An expression the statement does not name, as a TEMP table's DEFAULT.
    expect(await execute("CREATE TEMP TABLE d (id INTEGER PRIMARY KEY, a DEFAULT (rtreedepth(x'0003')))")).toEqual(['ok', [0, 0]]);
    expect(await execute('INSERT INTO d (id) VALUES (1)')).toEqual(['err', 'function rtreedepth() cannot be called: it reaches files or native code']);
    expect(await execute('DROP TABLE d')).toEqual(['ok', [0, 0]]);
    expect(app.proc.exitCode).toBeNull();
    expect(await select('PRAGMA foreign_keys')).toEqual(['ok', [{ foreign_keys: 0 }]]);
    expect(await select('SELECT count(*) AS n FROM sqlite_temp_master')).toEqual(['ok', [{ n: 0 }]]);
  });

  it('stores an all-or-nothing batch whole, or nothing of it', async () => {
    const main = await app.page('main');
    const run = (values: unknown[][]) =>
      main.evaluate(
        async (url, rows) => {
          const host = window.__QLMR_HOST__!;
          const sent = rows.map((v, i) =>
            host
              .invoke('plugin:sql|execute', { db: url, query: 'INSERT INTO gacha_records (record_uid, uid, pool_id, pool_name, char_id, char_name, rarity, is_new, is_free, gacha_ts, seq_id, fetched_at) VALUES ($1, $2, $3, $4, $5, $6, $7, 0, 0, $8, $9, 1)', values: v, batch: `b${rows.length}`, atomic: true, last: i === rows.length - 1 })
              .then((a) => ['ok', a], (e) => ['err', String(e)]),
          );
          return Promise.all(sent);
        },
        db,
        values,
      );
    const row = (seq: number, rarity: unknown = 5) => [`9:9_char_${seq}`, '9:9', 'p', 'P', 'c', 'n', rarity, '1700000000000', String(seq)];
    expect((await run([row(1), row(2)])).map(([kind, answer]) => [kind, (answer as number[])[0]])).toEqual([['ok', 1], ['ok', 1]]);
    const failed = await run([row(3), row(4, null), row(5)]);
    expect(failed.map(([kind]) => kind)).toEqual(['err', 'err', 'err']);
    expect(failed[1][1]).toBe('NOT NULL constraint failed: gacha_records.rarity');
    expect(sqlite3("SELECT group_concat(seq_id) FROM gacha_records WHERE uid = '9:9'")).toBe('1,2');
  });
});
