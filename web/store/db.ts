// The only code that speaks SQL: the window's connection, the schema and the row statements.
import { errorText, invoke } from '../host/core';
import {
  readCompact,
  sqlExecute,
  sqlExecuteAll,
  sqlLoad,
  sqlSelect,
  sqlSelectCompact,
  type ExecuteOptions,
  type SqlColumnCell,
  type SqlStatement,
  type SqlTable,
  type SqlValue,
} from '../host/sql';
import { GACHA_TABLE, WEAPON_TABLE, columnNames } from './recordShapes';
import { noteDatabasePath, noteFailure, noteOpened, noteSuccess, writeRefusal, type StorageAccess } from './storageStatus';
import type { AccountRow, CleanupResult, GachaRow, RecordCategory, WeaponRow } from './types';

const SCHEMA = [
  'CREATE TABLE IF NOT EXISTS accounts (uid TEXT PRIMARY KEY, hg_uid TEXT, provider TEXT, ' +
    'channel_name TEXT NOT NULL, roles TEXT NOT NULL, added_at INTEGER NOT NULL)',
  null, // ensureAccountsSchema runs here
  'CREATE TABLE IF NOT EXISTS gacha_records (record_uid TEXT PRIMARY KEY, uid TEXT NOT NULL, ' +
    'pool_id TEXT NOT NULL, pool_name TEXT NOT NULL, char_id TEXT NOT NULL, char_name TEXT NOT NULL, ' +
    'rarity INTEGER NOT NULL, is_new INTEGER NOT NULL, is_free INTEGER NOT NULL, gacha_ts TEXT NOT NULL, ' +
    "seq_id TEXT NOT NULL, fetched_at INTEGER NOT NULL, category TEXT NOT NULL DEFAULT 'character', " +
    'FOREIGN KEY (uid) REFERENCES accounts(uid))',
  'CREATE TABLE IF NOT EXISTS weapon_records (record_uid TEXT PRIMARY KEY, uid TEXT NOT NULL, ' +
    'pool_id TEXT NOT NULL, pool_name TEXT NOT NULL, weapon_id TEXT NOT NULL, weapon_name TEXT NOT NULL, ' +
    'weapon_type TEXT NOT NULL, rarity INTEGER NOT NULL, is_new INTEGER NOT NULL, gacha_ts TEXT NOT NULL, ' +
    "seq_id TEXT NOT NULL, fetched_at INTEGER NOT NULL, category TEXT NOT NULL DEFAULT 'weapon', " +
    'FOREIGN KEY (uid) REFERENCES accounts(uid))',
  'CREATE INDEX IF NOT EXISTS idx_gacha_uid ON gacha_records(uid)',
  'CREATE INDEX IF NOT EXISTS idx_gacha_ts ON gacha_records(gacha_ts)',
  'CREATE INDEX IF NOT EXISTS idx_weapon_uid ON weapon_records(uid)',
  'CREATE INDEX IF NOT EXISTS idx_weapon_ts ON weapon_records(gacha_ts)',
  // One account's records in the order they are read, newest first: the read walks this index
  // instead of sorting every row.
  'CREATE INDEX IF NOT EXISTS idx_gacha_uid_order ON gacha_records(uid, gacha_ts, seq_id)',
  'CREATE INDEX IF NOT EXISTS idx_weapon_uid_order ON weapon_records(uid, gacha_ts, seq_id)',
] as const;

/** The statements that make the store's tables and indexes, in order (for tools that seed a file). */
export const STORE_SCHEMA: readonly string[] = SCHEMA.filter((s): s is Exclude<(typeof SCHEMA)[number], null> => s !== null);

// Per window: the address once the host gave it, the handle once the plugin opened it, and whether
// the schema steps have all run. A failed schema step is tried again by the next getDb.
let dbUrl: string | null = null;
let dbHandle: string | null = null;
let schemaReady = false;
let opening: Promise<string> | null = null;

// Every statement's outcome feeds the window's storage status (storageStatus.ts).
async function tracked<T>(during: Exclude<StorageAccess, 'open'>, call: () => Promise<T>): Promise<T> {
  try {
    const value = await call();
    noteSuccess(during);
    return value;
  } catch (err) {
    noteFailure(err, during);
    throw err;
  }
}

function read<T>(db: string, query: string, values: SqlValue[] = []): Promise<T[]> {
  return tracked('read', () => sqlSelect<T>(db, query, values));
}

// A file found damaged is not written to again: each write would risk what is left of it.
function write(db: string, query: string, values: SqlValue[] = [], options?: ExecuteOptions): Promise<[number, number]> {
  const refusal = writeRefusal();
  if (refusal !== null) return Promise.reject(refusal);
  return tracked('write', () => sqlExecute(db, query, values, options));
}

/** The window's database handle; opens the database and brings the schema up to date first. */
export function getDb(): Promise<string> {
  if (dbHandle !== null && schemaReady) return Promise.resolve(dbHandle);
  // Calls during an opening share it.
  opening ??= openDb().finally(() => {
    opening = null;
  });
  return opening;
}

async function openDb(): Promise<string> {
  try {
    dbUrl ??= await invoke<string>('prepare_db_path');
    noteDatabasePath(dbUrl);
    dbHandle ??= await sqlLoad(dbUrl);
    if (!schemaReady) {
      // The host opens a file it may read but not write read-only; nothing of the schema can be
      // added to it then, and what is stored is read as it stands.
      const [mode] = await sqlSelect<{ query_only: number }>(dbHandle, 'PRAGMA query_only');
      const readOnly = mode?.query_only === 1;
      if (!readOnly) {
        for (const statement of SCHEMA) {
          if (statement === null) await ensureAccountsSchema(dbHandle);
          else await sqlExecute(dbHandle, statement);
        }
      }
      schemaReady = true;
      noteOpened(readOnly);
    }
    return dbHandle;
  } catch (err) {
    noteFailure(err, 'open');
    throw err;
  }
}

/** Adds the account columns that databases of earlier versions lack. Never fails. */
export async function ensureAccountsSchema(db: string): Promise<void> {
  try {
    const columns = await sqlSelect<{ name: string }>(db, 'PRAGMA table_info(accounts)');
    const has = (name: string) => columns.some((c) => c.name === name);
    if (!has('hg_uid')) await sqlExecute(db, 'ALTER TABLE accounts ADD COLUMN hg_uid TEXT');
    if (!has('provider')) await sqlExecute(db, 'ALTER TABLE accounts ADD COLUMN provider TEXT');
  } catch (err) {
    console.error('[db] ensureAccountsSchema failed:', err);
  }
}

// Accounts

export async function selectAccountRows(): Promise<AccountRow[]> {
  return read<AccountRow>(
    await getDb(),
    'SELECT uid, hg_uid, provider, channel_name, roles, added_at FROM accounts ORDER BY added_at DESC',
  );
}

export async function upsertAccountRow(row: AccountRow): Promise<void> {
  await write(
    await getDb(),
    'INSERT OR REPLACE INTO accounts (uid, hg_uid, provider, channel_name, roles, added_at) VALUES ($1, $2, $3, $4, $5, $6)',
    [row.uid, row.hg_uid, row.provider, row.channel_name, row.roles, row.added_at],
  );
}

export async function deleteAccountRow(uid: string): Promise<void> {
  await write(await getDb(), 'DELETE FROM accounts WHERE uid = $1', [uid]);
}

// Records

// The record tables (recordShapes.ts describes their columns), in the order the maintenance steps
// visit them. `infix` joins account key and sequence id in a record uid.
const RECORD_TABLES = [
  { table: GACHA_TABLE.table, category: GACHA_TABLE.category, infix: '_char_', deleted: 'charDeleted' },
  { table: WEAPON_TABLE.table, category: WEAPON_TABLE.category, infix: '_weapon_', deleted: 'weaponDeleted' },
] as const satisfies readonly { table: string; category: RecordCategory; infix: string; deleted: keyof CleanupResult }[];

export type RecordTable = (typeof RECORD_TABLES)[number]['table'];

/** A pull's record uid: account key, the kind's infix, sequence id. */
export function makeRecordUid(category: RecordCategory, accountKey: string, seqId: string | number): string {
  const { infix } = RECORD_TABLES.find((t) => t.category === category)!;
  return `${accountKey}${infix}${seqId}`;
}

const GACHA_COLUMNS = columnNames(GACHA_TABLE);
const WEAPON_COLUMNS = columnNames(WEAPON_TABLE);

/** Some rows of an insert could not be stored; the others were. */
export class RecordInsertError extends Error {
  constructor(
    readonly inserted: number,
    readonly failed: number,
    readonly firstError: string,
  ) {
    super(`${failed} 条记录保存失败（已保存 ${inserted} 条）：${firstError}`);
    this.name = 'RecordInsertError';
  }
}

export interface InsertOptions {
  /** Stop at the first row that fails; the rows after it count as failed and are not tried. */
  stopAtFailure?: boolean;
}

// The account's records, or every account's without a key, newest first in database order.
function recordsQuery(table: RecordTable, uid?: string | null): [string, SqlValue[]] {
  return uid
    ? [`SELECT * FROM ${table} WHERE uid = $1 ORDER BY gacha_ts DESC, seq_id DESC`, [uid]]
    : [`SELECT * FROM ${table} ORDER BY gacha_ts DESC, seq_id DESC`, []];
}

function selectRecords<R>(table: RecordTable, uid?: string | null): Promise<R[]> {
  return getDb().then((db) => read<R>(db, ...recordsQuery(table, uid)));
}

/** The rows selectGachaRows or selectWeaponRows answers, in the host's compact form (web/host/sql.ts). */
export async function selectRecordRowsCompact(table: RecordTable, uid?: string | null): Promise<string> {
  const db = await getDb();
  return tracked('read', () => sqlSelectCompact(db, ...recordsQuery(table, uid)));
}

// One statement per row, in the given order. Rows whose record uid is stored already are skipped
// and not counted; a row that cannot be stored (a missing column value, a failing statement) is
// counted as failed, and the call then ends in a RecordInsertError carrying both counts.
// The statements are sent together and the answers awaited together: the connection runs them in
// the order sent, and a batch name makes it stop at the first failure when asked to.
let batchCount = 0;

async function insertRecords<R extends object>(
  table: RecordTable,
  columns: readonly (keyof R & string)[],
  rows: readonly R[],
  options: InsertOptions,
): Promise<number> {
  if (rows.length === 0) return 0;
  const db = await getDb();
  const placeholders = columns.map((_, i) => `$${i + 1}`).join(', ');
  const query = `INSERT OR IGNORE INTO ${table} (${columns.join(', ')}) VALUES (${placeholders})`;
  const batch = options.stopAtFailure ? `${table}-${Date.now()}-${++batchCount}` : undefined;
  const sent: { index: number; answer: Promise<[number, number]> }[] = [];
  let failed = 0;
  // The error of the earliest row that failed.
  let firstError = '';
  let firstErrorAt = Infinity;
  const fail = (index: number, text: string) => {
    failed++;
    if (index < firstErrorAt) [firstError, firstErrorAt] = [text, index];
  };
  for (let i = 0; i < rows.length; i++) {
    const row = rows[i] as Record<string, unknown>;
    const missing = columns.find((c) => row[c] === null || row[c] === undefined || Number.isNaN(row[c]));
    if (missing) {
      // The conflict rule would drop such a row without a trace.
      fail(i, `NOT NULL constraint failed: ${table}.${missing}`);
      if (options.stopAtFailure) {
        failed += rows.length - i - 1;
        break;
      }
      continue;
    }
    sent.push({ index: i, answer: write(db, query, columns.map((c) => row[c] as SqlValue), { batch }) });
  }
  let inserted = 0;
  const answers = await Promise.allSettled(sent.map((s) => s.answer));
  answers.forEach((a, k) => {
    if (a.status === 'rejected') fail(sent[k].index, errorText(a.reason));
    else if (a.value[0] > 0) inserted++;
  });
  if (failed > 0) throw new RecordInsertError(inserted, failed, firstError);
  return inserted;
}

export function selectGachaRows(uid?: string | null): Promise<GachaRow[]> {
  return selectRecords<GachaRow>('gacha_records', uid);
}

export function selectWeaponRows(uid?: string | null): Promise<WeaponRow[]> {
  return selectRecords<WeaponRow>('weapon_records', uid);
}

// Rows per read of a walk through a record table.
const PAGE_ROWS = 5000;

type PageCursor = { gacha_ts: SqlValue; seq_id: SqlValue; page_key: SqlValue };

// SQLite's order of two values: NULL, then numbers by value (a flag is bound as 1 or 0), then texts
// by their UTF-8 bytes (the order of their code points, which UTF-16 units keep only below the
// surrogates), then blobs by their bytes.
function compareSqlValues(a: SqlValue | SqlColumnCell, b: SqlValue | SqlColumnCell): number {
  const rank = (v: SqlValue | SqlColumnCell) => (v === null || v === undefined ? 0 : typeof v === 'number' || typeof v === 'boolean' ? 1 : typeof v === 'string' ? 2 : 3);
  const byRank = rank(a) - rank(b);
  if (byRank !== 0) return byRank;
  if (typeof a === 'number' || typeof a === 'boolean') return Number(a) - Number(b);
  if (typeof a === 'string' && typeof b === 'string') {
    for (let i = 0; i < a.length && i < b.length; i++) {
      const x = a.codePointAt(i)!;
      const y = b.codePointAt(i)!;
      if (x !== y) return x - y;
      if (x > 0xffff) i++;
    }
    return a.length - b.length;
  }
  if (Array.isArray(a) && Array.isArray(b)) {
    for (let i = 0; i < a.length && i < b.length; i++) if (a[i] !== b[i]) return a[i] - b[i];
    return a.length - b.length;
  }
  return 0;
}

// The walk goes down this order: a cursor is past another when it compares below it.
const compareCursors = (a: PageCursor, b: PageCursor) =>
  compareSqlValues(a.gacha_ts, b.gacha_ts) || compareSqlValues(a.seq_id, b.seq_id) || compareSqlValues(a.page_key, b.page_key);

// How a walk reads its pages.
interface PageForm<A, P> {
  /** Reads one page, answered as the host answers it. */
  select: (db: string, query: string, values: SqlValue[]) => Promise<A>;
  /** The page of an answer, made once the caller takes it, not while the answer waits read ahead. */
  open: (answer: A) => P | Promise<P>;
  size: (page: P) => number;
  /** The page's last row. */
  last: (page: P) => PageCursor;
  /** Rows per page. */
  rows: number;
}

/**
 * The table's rows (of one account, or of every account without a key) in the database's order,
 * a page at a time, so that a caller walking a long history never holds more than a page of it.
 * Each page goes on after the last row of the one before (the rowid, answered as `page_key`
 * beside the columns, settles ties of pull time and sequence id), so rows stored meanwhile
 * neither repeat nor push others out.
 */
async function* recordPages<A, P>(table: RecordTable, uid: string | null | undefined, form: PageForm<A, P>): AsyncGenerator<P> {
  const db = await getDb();
  const order = `ORDER BY gacha_ts DESC, seq_id DESC, rowid DESC LIMIT ${form.rows}`;
  const from = `SELECT rowid AS page_key, * FROM ${table}`;
  const account = uid ? [uid] : [];
  const after = '(gacha_ts, seq_id, rowid) < ($1, $2, $3)';
  const pageAfter = ({ gacha_ts, seq_id, page_key }: PageCursor) =>
    form.select(db, `${from} WHERE ${uid ? `uid = $4 AND ${after}` : after} ${order}`, [gacha_ts, seq_id, page_key, ...account]);
  let next: Promise<A> | null = form.select(db, uid ? `${from} WHERE uid = $1 ${order}` : `${from} ${order}`, account);
  let before: PageCursor | null = null;
  while (next) {
    const page = await form.open(await next);
    const rows = form.size(page);
    let cursor: PageCursor | null = null;
    if (rows === form.rows) {
      cursor = form.last(page);
      // A last row read wrongly would ask for the same page again and again.
      if (before && compareCursors(cursor, before) >= 0) throw new Error(`${table}: a page of the walk did not move past the one before`);
      before = cursor;
    }
    // The next page is asked for before this one is worked on, so the host reads it meanwhile.
    next = cursor ? pageAfter(cursor) : null;
    // A page the caller no longer waits for fails quietly; one it waits for still throws.
    next?.catch(() => {});
    if (rows > 0) yield page;
  }
}

/** A page of a walk: the host's compact answer as it came, and read. */
export interface ColumnPage {
  text: string;
  table: SqlTable;
}

// The cell of a page's last row.
const lastCell = (table: SqlTable, name: string) => table.column(name).valueInOrder()(table.rows - 1) as SqlValue;

/**
 * The table's rows (of one account, or of every account without a key) in the database's order,
 * as selectGachaRows or selectWeaponRows answers them, `pageRows` rows a page (see recordPages):
 * each page in the host's compact form, read once the caller takes it.
 */
export function recordColumnPages(table: RecordTable, uid?: string | null, pageRows = PAGE_ROWS): AsyncGenerator<ColumnPage> {
  return recordPages<string, ColumnPage>(table, uid, {
    select: (db, query, values) => tracked('read', () => sqlSelectCompact(db, query, values)),
    open: (text) => ({ text, table: readCompact(text) }),
    size: (page) => page.table.rows,
    last: ({ table }) => ({ gacha_ts: lastCell(table, 'gacha_ts'), seq_id: lastCell(table, 'seq_id'), page_key: lastCell(table, 'page_key') }),
    rows: pageRows,
  });
}

/** Every record uid stored in the table, in no particular order. */
export async function selectRecordUids(table: RecordTable): Promise<string[]> {
  const rows = await read<{ record_uid: string }>(await getDb(), `SELECT record_uid FROM ${table}`);
  return rows.map((r) => r.record_uid);
}

/** Inserts new rows (insert-or-ignore by record uid); returns how many went in. */
export function insertGachaRows(rows: readonly GachaRow[], options: InsertOptions = {}): Promise<number> {
  return insertRecords('gacha_records', GACHA_COLUMNS, rows, options);
}

export function insertWeaponRows(rows: readonly WeaponRow[], options: InsertOptions = {}): Promise<number> {
  return insertRecords('weapon_records', WEAPON_COLUMNS, rows, options);
}

const ACCOUNT_COLUMNS = ['uid', 'hg_uid', 'provider', 'channel_name', 'roles', 'added_at'] as const satisfies readonly (keyof AccountRow)[];

// Rows per call of a long insert: the one statement runs for each, prepared once.
const ROWS_PER_CALL = 5000;

// Many rows, one statement ("INSERT OR IGNORE", so a stored key keeps its row) for each slice.
function insertStatements<R extends object>(table: string, columns: readonly (keyof R & string)[], rows: readonly R[]): SqlStatement[] {
  const query = `INSERT OR IGNORE INTO ${table} (${columns.join(', ')}) VALUES (${columns.map((_, i) => `$${i + 1}`).join(', ')})`;
  const statements: SqlStatement[] = [];
  for (let start = 0; start < rows.length; start += ROWS_PER_CALL) {
    const slice = rows.slice(start, start + ROWS_PER_CALL);
    statements.push({ query, values: [], rows: slice.map((row) => columns.map((c) => (row as Record<string, unknown>)[c] as SqlValue)) });
  }
  return statements;
}

export interface StoredCounts {
  accounts: number;
  gacha: number;
  weapons: number;
}

/**
 * Inserts accounts and records in one transaction (insert-or-ignore by key): all of them, or none
 * when anything fails. Answers how many of each went in.
 */
export async function insertAllOrNothing(rows: { accounts: readonly AccountRow[]; gacha: readonly GachaRow[]; weapons: readonly WeaponRow[] }): Promise<StoredCounts> {
  const parts = [
    { key: 'accounts', statements: insertStatements('accounts', ACCOUNT_COLUMNS, rows.accounts) },
    { key: 'gacha', statements: insertStatements('gacha_records', GACHA_COLUMNS, rows.gacha) },
    { key: 'weapons', statements: insertStatements('weapon_records', WEAPON_COLUMNS, rows.weapons) },
  ] as const;
  const counts: StoredCounts = { accounts: 0, gacha: 0, weapons: 0 };
  const statements = parts.flatMap((p) => p.statements);
  if (statements.length === 0) return counts;
  const refusal = writeRefusal();
  if (refusal !== null) throw refusal;
  const db = await getDb();
  const answers = await tracked('write', () => sqlExecuteAll(db, statements));
  let at = 0;
  for (const part of parts) {
    for (let i = 0; i < part.statements.length; i++) counts[part.key] += answers[at++][0];
  }
  return counts;
}

/** How many records the two tables hold, over all accounts. */
export async function countRecordRows(): Promise<{ chars: number; weapons: number }> {
  const [row] = await read<{ chars: number; weapons: number }>(
    await getDb(),
    'SELECT (SELECT count(*) FROM gacha_records) AS chars, (SELECT count(*) FROM weapon_records) AS weapons',
  );
  return row;
}

export async function deleteGachaRows(uid: string): Promise<void> {
  await write(await getDb(), 'DELETE FROM gacha_records WHERE uid = $1', [uid]);
}

export async function deleteWeaponRows(uid: string): Promise<void> {
  await write(await getDb(), 'DELETE FROM weapon_records WHERE uid = $1', [uid]);
}

/**
 * Moves an account's records from the old key to the new one. A record already stored under the
 * new key keeps that copy; the old copy is dropped.
 */
export async function rekeyRecordRows(oldKey: string, newKey: string): Promise<void> {
  const db = await getDb();
  for (const { table, infix } of RECORD_TABLES) {
    await write(
      db,
      `UPDATE OR IGNORE ${table} SET uid = $1, record_uid = REPLACE(record_uid, $2, $3) WHERE uid = $4`,
      [newKey, oldKey + infix, newKey + infix, oldKey],
    );
    await write(db, `DELETE FROM ${table} WHERE uid = $1`, [oldKey]);
  }
}

// Duplicate clean-up: rows of one account with the same sequence id. The row whose record uid has
// the canonical form stays where there is one, else the smallest record uid.
async function cleanupTable(
  db: string,
  { table, category, infix, deleted }: (typeof RECORD_TABLES)[number],
  result: CleanupResult,
): Promise<void> {
  // Two rows of one account and sequence id cannot both have the canonical record uid, their
  // primary key: without a row of another form there is nothing to group, which spares every
  // start the grouping of all rows.
  const other = await read(db, `SELECT 1 FROM ${table} WHERE record_uid <> uid || $1 || seq_id LIMIT 1`, [infix]);
  if (other.length === 0) return;
  const groups = await read<{ uid: string; seq_id: string }>(
    db,
    `SELECT uid, seq_id FROM ${table} GROUP BY uid, seq_id HAVING COUNT(*) > 1`,
  );
  for (const group of groups) {
    const rows = await read<{ record_uid: string }>(
      db,
      `SELECT record_uid FROM ${table} WHERE uid = $1 AND seq_id = $2 ORDER BY record_uid ASC`,
      [group.uid, group.seq_id],
    );
    const canonical = makeRecordUid(category, group.uid, group.seq_id);
    const keep = rows.some((r) => r.record_uid === canonical) ? canonical : rows[0]?.record_uid;
    for (const { record_uid } of rows) {
      if (record_uid === keep) continue;
      await write(db, `DELETE FROM ${table} WHERE record_uid = $1`, [record_uid]);
      result[deleted]++;
    }
  }
}

/** Removes duplicate record rows; a failing statement ends it with the counts reached so far. */
export async function cleanupLocalDuplicates(): Promise<CleanupResult> {
  const db = await getDb();
  const result: CleanupResult = { charDeleted: 0, weaponDeleted: 0 };
  try {
    for (const table of RECORD_TABLES) await cleanupTable(db, table, result);
  } catch (err) {
    console.error('清理本地重复记录失败:', err);
  }
  return result;
}
