// The page's side of the compact answer held to the host's: statements run by the SQL plugin's own
// connection class (build/sql_answers, built with the native tests) answer a database that covers
// every form a column takes; the page's readers must read each answer as the plugin's rows, and
// the store's test double must answer every select with the same text.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { STORE_SCHEMA } from '../store/db';
import { charRecordToUnified, gachaAnswerToRecords, gachaColumnsToUnified, gachaRowToRecord, weaponAnswerToRecords, weaponColumnsToUnified, weaponRecordToUnified, weaponRowToRecord } from '../store/recordShapes';
import { installSqlHost, type SqlHost } from '../store/testing/sqlHost';
import type { GachaRow, WeaponRow } from '../store/types';
import { columnsToRows, decodeCompactRows, readCompact, sqlLoad, sqlSelectCompact, type SqlRow } from './sql';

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
