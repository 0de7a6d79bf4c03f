// The page's side of the compact answer held to the host's: statements run by the SQL plugin's own
// connection class (build/sql_answers, built with the native tests) answer a database that covers
// every form a column takes; the page's readers must read each answer as the plugin's rows, and
// the store's test double must answer every select with the same text. The double must also
// refuse what the host refuses and fail where it fails, with the host's texts.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { STORE_SCHEMA } from '../store/db';
import { charRecordToUnified, gachaAnswerToRecords, gachaColumnsToUnified, gachaRowToRecord, weaponAnswerToRecords, weaponColumnsToUnified, weaponRecordToUnified, weaponRowToRecord } from '../store/recordShapes';
import { installSqlHost, type SqlHost } from '../store/testing/sqlHost';
import type { GachaRow, WeaponRow } from '../store/types';
import { errorText } from './core';
import { columnsToRows, decodeCompactRows, readCompact, sqlExecute, sqlLoad, sqlSelectCompact, type SqlRow } from './sql';

const TOOL = path.resolve(import.meta.dirname, '../../build/sql_answers');
const built = existsSync(TOOL);

type Step = { execute: string; values?: unknown[] } | { select: string; values?: unknown[] };
type Answer = { compact: string; rows: SqlRow[] } | { error: string } | [number, number];

function runHost(file: string, steps: Step[]): Answer[] {
  const run = spawnSync(TOOL, [file], { input: JSON.stringify(steps), encoding: 'utf8', maxBuffer: 256 << 20 });
  if (run.status !== 0) throw new Error(`sql_answers ended with ${run.status}: ${run.stderr}`);
  return JSON.parse(run.stdout) as Answer[];
}

// 3000 rows, in the select's order (by id): every column form, and the rows at which the host's
// dictionary trial decides.
const MIXED = `CREATE TABLE m (id INTEGER, key TEXT, kind TEXT, one TEXT, wide TEXT, wide_few TEXT, mixed, reals REAL,
  bytes BLOB, ts TEXT, ts_front TEXT, long_digits TEXT, escapes TEXT, plain_late TEXT, kept TEXT, big INTEGER, empty)`;
const FILL = `WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 3000)
  INSERT INTO m SELECT i, '1:100_char_' || (100000 + i), 'kind' || (i % 3), 'all the same', '抽卡 ' || i,
  CASE i % 4 WHEN 0 THEN '限定寻访' WHEN 1 THEN 'Pool, "A"' WHEN 2 THEN 'two' || char(13) || 'lines' ELSE 'é😀' END,
  CASE i % 8 WHEN 0 THEN i WHEN 1 THEN i / 7.0 WHEN 2 THEN 'text ' || i WHEN 3 THEN NULL WHEN 4 THEN x'00ff10'
    WHEN 5 THEN 1e999 WHEN 6 THEN i * 1e16 ELSE i * 1e-7 END,
  CASE i % 6 WHEN 0 THEN 0.1 WHEN 1 THEN 1e21 WHEN 2 THEN 1e-7 WHEN 3 THEN -0.0 WHEN 4 THEN 123456.0 ELSE 2.5 END,
  CASE i % 3 WHEN 0 THEN x'0102' WHEN 1 THEN x'' ELSE NULL END,
  CAST(1700000000000 + (i / 10) * 60000 AS TEXT), CAST(1700000000 + i AS TEXT), printf('%020d', i),
  CASE i % 6 WHEN 0 THEN 'quote " back \\ tab' || char(9) WHEN 1 THEN char(1) WHEN 2 THEN 'del' || char(127) WHEN 3 THEN ''
    WHEN 4 THEN 'a,b' ELSE 'line' || char(10) END,
  CASE WHEN i <= 1100 THEN 'p' || i ELSE 'late' END,
  CASE WHEN i <= 1023 THEN 'n' || i ELSE 'n1023' END,
  9007199254740993 + i, NULL FROM k`;

// Records as the store keeps them: ten-pulls sharing a time and a pool, two accounts, names of any
// script; the store's own selects of them follow.
const RECORDS = [
  `WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < 2599)
   INSERT INTO gacha_records SELECT (CASE WHEN i % 13 = 0 THEN '9:1' ELSE '1:777' END) || '_char_' || (1000 + i),
   CASE WHEN i % 13 = 0 THEN '9:1' ELSE '1:777' END, 'special_1_0_' || (i / 500), CASE i / 500 % 2 WHEN 0 THEN '限定寻访' ELSE 'Pool, "A"' END,
   'chr_' || (i % 41), '干员' || (i % 41), 3 + i % 4, i % 7 = 0, i % 50 = 0,
   CASE WHEN i % 997 = 0 THEN CAST(1700000000 + i / 10 * 60 AS TEXT) ELSE CAST(1700000000000 + i / 10 * 60000 AS TEXT) END,
   CAST(1000 + i AS TEXT), 1700000100000, 'character' FROM k`,
  `WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < 1299)
   INSERT INTO weapon_records SELECT '1:777_weapon_' || i, '1:777', 'weponbox_1_0_1', 'Arsenal', 'wpn_' || (i % 13), '武器' || (i % 13),
   CASE i % 3 WHEN 0 THEN 'sword' WHEN 1 THEN 'lance, heavy' ELSE 'bow' END, 4 + i % 3, i % 5 = 0,
   CAST(1700000000000 + i / 10 * 120000 AS TEXT), CAST(i AS TEXT), 1700000200000, 'weapon' FROM k`,
];

const SELECTS: { name: string; query: string; values?: unknown[] }[] = [
  { name: 'every column, in order', query: 'SELECT * FROM m ORDER BY id' },
  { name: 'every column, the other way', query: 'SELECT * FROM m ORDER BY id DESC' },
  { name: 'a few rows', query: 'SELECT key, kind, one, bytes, reals FROM m WHERE id <= 5' },
  { name: 'no rows', query: 'SELECT * FROM m WHERE id < 0' },
  { name: 'one row, two columns of one name', query: "SELECT 7 AS n, NULL AS z, 'x' AS n" },
  { name: "the store's read of an account's characters", query: 'SELECT * FROM gacha_records WHERE uid = $1 ORDER BY gacha_ts DESC, seq_id DESC', values: ['1:777'] },
  { name: "the store's read of every account's weapons", query: 'SELECT * FROM weapon_records ORDER BY gacha_ts DESC, seq_id DESC' },
  {
    name: "a page of the store's walk through the characters",
    query: 'SELECT rowid AS page_key, * FROM gacha_records ORDER BY gacha_ts DESC, seq_id DESC, rowid DESC LIMIT 2000',
  },
];

describe.skipIf(!built)(built ? "the host's compact answers" : "the host's compact answers (skipped: build/sql_answers is not built; cmake --build build makes it)", () => {
  let dir: string;
  let answers: { name: string; query: string; values: unknown[]; compact: string; rows: SqlRow[] }[];
  let double: SqlHost;
  let db: string;

  beforeAll(async () => {
    dir = mkdtempSync(path.join(tmpdir(), 'qlmr-contract-'));
    const file = path.join(dir, 'contract.db');
    const setup: Step[] = [MIXED, FILL, ...STORE_SCHEMA, ...RECORDS].map((execute) => ({ execute }));
    const got = runHost(file, [...setup, ...SELECTS.map(({ query, values }) => ({ select: query, values }))]);
    got.slice(0, setup.length).forEach((a, i) => expect(a, String((setup[i] as { execute: string }).execute)).not.toHaveProperty('error'));
    answers = SELECTS.map((s, i) => {
      const a = got[setup.length + i];
      if (!('compact' in a)) throw new Error(`${s.name}: ${JSON.stringify(a)}`);
      return { ...s, values: s.values ?? [], compact: a.compact, rows: a.rows };
    });
    double = installSqlHost({ file });
    db = await sqlLoad(`sqlite:${file}`);
  });

  afterAll(() => {
    double?.uninstall();
    rmSync(dir, { recursive: true, force: true });
  });

  it('come in every form the page reads', () => {
    // What the host made of each column of the first select (the wire form, read here only to
    // show that the cases below cover it).
    const { columns, data } = JSON.parse(answers[0].compact) as { columns: string[]; data: Record<string, unknown>[] };
    const forms = Object.fromEntries(columns.map((name, c) => [name, Object.keys(data[c])[0] + ('dict' in data[c] ? (data[c].dict as unknown[]).length : '')]));
    expect(forms).toEqual({
      id: 'values', key: 'front', kind: 'dict3', one: 'same', wide: 'values', wide_few: 'dict4', mixed: 'values', reals: 'dict6',
      bytes: 'dict3', ts: 'dict301', ts_front: 'front', long_digits: 'front', escapes: 'dict6', plain_late: 'front', kept: 'dict1023',
      big: 'values', empty: 'same',
    });
  });

  it('are answered by the test double with the same text', async () => {
    for (const { name, query, values, compact } of answers) {
      const text = await sqlSelectCompact(db, query, values as never[]);
      // Column by column first, for a readable difference.
      const [ours, theirs] = [text, compact].map((t) => JSON.parse(t) as { data: unknown[] });
      theirs.data.forEach((column, c) => expect(JSON.stringify(ours.data[c]), `${name}: column ${c}`).toBe(JSON.stringify(column)));
      expect(text, name).toBe(compact);
    }
  });

  it('read as the rows the host answers, through every way of reading a column', () => {
    for (const { name, compact, rows } of answers) {
      const table = readCompact(compact);
      expect(table.rows, name).toBe(rows.length);
      for (const column of new Set(table.names)) {
        const expected = rows.map((row) => row[column]);
        const at = (read: (r: number) => unknown) => rows.map((_, r) => read(r));
        expect(at((r) => table.column(column).value(r)), `${name}: ${column}`).toEqual(expected);
        expect(at(readCompact(compact).column(column).valueInOrder()), `${name}: ${column} in order`).toEqual(expected);
        const { entries } = table.column(column);
        if (entries) expect(at((r) => entries[table.column(column).entry(r)]), `${name}: ${column} by entry`).toEqual(expected);
        const numbers = new Float64Array(rows.length);
        readCompact(compact).column(column).numbersInto(numbers, Number, (n) => n);
        expect(Array.from(numbers), `${name}: ${column} as numbers`).toEqual(expected.map((v) => Number(String(v))));
      }
      // As sqlSelect answers them.
      expect(columnsToRows(decodeCompactRows(compact)), name).toEqual(rows);
    }
  });

  it("give the store's records and unified views as the host's row objects give them", () => {
    const [chars, weapons, page] = answers.slice(5);
    const charRows = chars.rows as unknown as GachaRow[];
    const weaponRows = weapons.rows as unknown as WeaponRow[];
    expect(gachaColumnsToUnified(readCompact(chars.compact))).toEqual(charRows.map((row) => charRecordToUnified(gachaRowToRecord(row))));
    expect(weaponColumnsToUnified(readCompact(weapons.compact))).toEqual(weaponRows.map((row) => weaponRecordToUnified(weaponRowToRecord(row))));
    expect(gachaAnswerToRecords(readCompact(page.compact))).toEqual((page.rows as unknown as GachaRow[]).map(gachaRowToRecord));
    expect(weaponAnswerToRecords(readCompact(weapons.compact))).toEqual(weaponRows.map(weaponRowToRecord));
  });
});

// The host's own lists of the pragmas it guards or lets pages read with a value and of the
// functions it refuses, read from its source, so that every name on them is tried.
const HOST_SOURCE = readFileSync(path.resolve(import.meta.dirname, '../../src/main/plugins/sql_database.cpp'), 'utf8');
function hostList(name: string): string[] {
  const body = new RegExp(`\\b${name}\\[\\] = \\{([^}]*)\\}`).exec(HOST_SOURCE)?.[1];
  if (!body) throw new Error(`${name} is not in sql_database.cpp`);
  return Array.from(body.matchAll(/"([^"]+)"/g), (m) => m[1]);
}

// Steps run in this order on an empty file, by the host and by the double; `fails` marks the ones
// the host refuses or fails. Each may depend on the steps before it.
const refusals = (dir: string): { name: string; step: Step; fails?: true }[] => [
  ...[...hostList('kGuardedPragmas'), ...hostList('kConnectionPragmas')].map((p) => ({ name: `PRAGMA ${p} set`, step: { execute: `PRAGMA ${p} = 0` }, fails: true as const })),
  ...hostList('kReadingPragmas').map((p) => ({ name: `PRAGMA ${p} with a value`, step: { select: `PRAGMA ${p}(gacha_records)` } })),
  ...hostList('kRefusedFunctions').flatMap((f) => [
    { name: `${f}() called`, step: { select: `SELECT ${f}('x')` }, fails: true as const },
    { name: `${f}() with five arguments`, step: { select: `SELECT ${f}(1, 2, 3, 4, 5)` }, fails: true as const },
  ]),
  { name: 'ATTACH', step: { execute: "ATTACH ':memory:' AS x" }, fails: true },
  { name: 'ATTACH, as a select', step: { select: "ATTACH DATABASE ':memory:' AS x" }, fails: true },
  { name: 'DETACH', step: { execute: 'DETACH x' }, fails: true },
  { name: 'VACUUM INTO, which attaches', step: { execute: `VACUUM INTO '${path.join(dir, 'copy.db')}'` }, fails: true },
  { name: 'a durability pragma set', step: { execute: 'PRAGMA journal_mode=DELETE' }, fails: true },
  { name: 'a connection pragma set', step: { execute: 'PRAGMA foreign_keys=ON' }, fails: true },
  { name: 'any other pragma set', step: { execute: 'PRAGMA cache_size = 10' }, fails: true },
  { name: 'a pragma set, explained, its name quoted', step: { execute: '/* on */ EXPLAIN PRAGMA main."Foreign_Keys"(1)' }, fails: true },
  { name: 'a pragma read', step: { select: 'PRAGMA query_only' } },
  { name: 'a schema read naming its table', step: { select: 'PRAGMA table_info(accounts)' } },
  { name: 'a schema read naming its table with =', step: { select: "PRAGMA main.index_list = 'gacha_records'" } },
  { name: 'a refused function', step: { select: "SELECT fts3_tokenizer('simple')" }, fails: true },
  { name: 'a refused function never called', step: { select: "SELECT load_extension('x') FROM accounts WHERE 0" }, fails: true },
  { name: "a TEMP table whose DEFAULT calls a refused function", step: { execute: "CREATE TEMP TABLE d (x DEFAULT (fts3_tokenizer('simple')))" } },
  { name: 'a row that takes that DEFAULT', step: { execute: 'INSERT INTO d DEFAULT VALUES' }, fails: true },
  { name: 'a virtual table', step: { execute: 'CREATE VIRTUAL TABLE v USING fts5(a)' }, fails: true },
  { name: 'a virtual table of a name taken, if not there', step: { execute: 'CREATE VIRTUAL TABLE IF NOT EXISTS accounts USING fts5(a)' } },
  { name: 'two statements', step: { execute: 'SELECT 1; SELECT 2' }, fails: true },
  { name: 'a write and a second statement, as a select', step: { select: 'DELETE FROM accounts; SELECT 1' }, fails: true },
  { name: 'a vertical tab past the end', step: { execute: 'SELECT 1;\v' }, fails: true },
  { name: 'only a comment', step: { execute: '-- nothing' } },
  { name: 'nothing, as a select', step: { select: '' } },
  { name: 'a named parameter', step: { select: 'SELECT * FROM accounts WHERE uid = :uid', values: ['1:777'] }, fails: true },
  { name: 'a parameter after @', step: { select: 'SELECT * FROM accounts WHERE uid = @1', values: ['1:777'] }, fails: true },
  { name: 'parameter $0', step: { select: 'SELECT $0', values: [1] }, fails: true },
  { name: 'parameters by number', step: { select: 'SELECT $01 AS a, ?2 AS b, $1 AS c, ? AS d', values: ['x', 2, 3, 4] } },
  { name: 'parameter marks in a text, in names and in comments', step: { select: `SELECT '$1 ?' AS "?2", a$1, [:x] /* @y */ FROM (SELECT 1 AS a$1, 2 AS [:x]) -- $3`, values: [] } },
  { name: 'a number past the values', step: { select: 'SELECT ?3, $1', values: [1, 2] }, fails: true },
  { name: 'a missing value', step: { select: 'SELECT * FROM accounts WHERE uid = $1 AND channel_name = $2', values: ['1:777'] }, fails: true },
  { name: 'no values for ?', step: { select: 'SELECT ?' }, fails: true },
  { name: 'a list as a value', step: { select: 'SELECT $1', values: [[1]] }, fails: true },
  { name: 'an object as a value', step: { execute: 'SELECT $2', values: [1, { a: 1 }] }, fails: true },
  { name: 'a value no parameter takes', step: { select: 'SELECT $1 AS a', values: ['x', { a: 1 }] } },
  { name: 'the storage class of each value', step: { select: 'SELECT typeof($1), typeof($2), typeof($3), typeof($4), typeof($5), typeof($6)', values: ['t', 3, 2.5, null, true, 1e20] } },
  { name: 'a constraint violation', step: { execute: "INSERT INTO accounts VALUES ($1, NULL, NULL, 'x', '[]', 1)", values: ['1:777'] }, fails: true },
  { name: 'a missing NOT NULL value', step: { execute: "INSERT INTO accounts (uid) VALUES ('2:1')" }, fails: true },
  { name: 'a syntax error', step: { execute: 'SELEC 1' }, fails: true },
  { name: 'a statement cut short', step: { select: 'SELECT * FROM' }, fails: true },
  { name: 'a missing table', step: { execute: 'DELETE FROM x' }, fails: true },
  { name: 'a missing column', step: { select: 'SELECT nope FROM accounts' }, fails: true },
  { name: 'an execute changing nothing', step: { execute: "UPDATE accounts SET roles = '[]' WHERE 0" } },
  { name: 'an execute of a select', step: { execute: 'SELECT * FROM accounts' } },
  { name: 'an execute answering rows of its change', step: { execute: "INSERT INTO accounts VALUES ('3:1', NULL, NULL, 'x', '[]', 2) RETURNING uid" } },
  // sql_answers runs a select twice (once for each answer): this one sets what it set before.
  { name: 'a select that changes rows', step: { select: "UPDATE accounts SET roles = 'x' WHERE uid = '3:1'" } },
  { name: 'a table made after a change', step: { execute: 'CREATE TABLE z (a)' } },
  { name: 'the rows as they stand', step: { select: 'SELECT uid, roles FROM accounts ORDER BY uid' } },
];

describe.skipIf(!built)(built ? "the host's refusals and errors" : "the host's refusals and errors (skipped: build/sql_answers is not built)", () => {
  let dir: string;
  let double: SqlHost;

  beforeAll(() => {
    dir = mkdtempSync(path.join(tmpdir(), 'qlmr-contract-'));
  });

  afterAll(() => {
    double?.uninstall();
    rmSync(dir, { recursive: true, force: true });
  });

  it('are answered by the test double with the same answers and texts', async () => {
    const setup: Step[] = [...STORE_SCHEMA, "INSERT INTO accounts VALUES ('1:777', NULL, NULL, 'x', '[]', 1)"].map((execute) => ({ execute }));
    const cases = refusals(dir);
    const steps = [...setup, ...cases.map((c) => c.step)];
    const host = runHost(path.join(dir, 'host.db'), steps).map((a) => ('compact' in a ? { compact: a.compact } : a));

    double = installSqlHost({ file: path.join(dir, 'double.db') });
    const db = await sqlLoad(`sqlite:${path.join(dir, 'double.db')}`);
    const ours: unknown[] = [];
    for (const step of steps) {
      const values = (step.values ?? []) as never[];
      const answer = 'execute' in step ? sqlExecute(db, step.execute, values) : sqlSelectCompact(db, step.select, values).then((compact) => ({ compact }));
      ours.push(await answer.catch((err: unknown) => ({ error: errorText(err) })));
    }

    setup.forEach((step, i) => {
      expect(host[i], String((step as { execute: string }).execute)).not.toHaveProperty('error');
      expect(ours[i], String((step as { execute: string }).execute)).toEqual(host[i]);
    });
    cases.forEach(({ name, fails }, i) => {
      const at = setup.length + i;
      expect.soft('error' in host[at], `${name}: the host's answer ${JSON.stringify(host[at])}`).toBe(fails === true);
      expect.soft(ours[at], name).toEqual(host[at]);
    });
  });
});
