import { errorText, invoke } from './core';

/** A bound value: text → TEXT, integral number → INTEGER, other number → REAL, null → NULL, boolean → 1/0. */
export type SqlValue = string | number | boolean | null;
export type SqlRow = Record<string, string | number | null>;

/** Opens the database named by a "sqlite:" address (only the one prepare_db_path gives); answers its handle. */
export function sqlLoad(url: string): Promise<string> {
  return invoke<string>('plugin:sql|load', { db: url });
}

export interface ExecuteOptions {
  /**
   * Statements sent under one batch name stop at the first failure: those after it, in the order
   * sent, are refused without running. Lets a caller send many statements without awaiting each.
   */
  batch?: string;
}

/** One statement; "$1"…"$n" bind values[0]…values[n-1]. Answers [rowsAffected, lastInsertId]. */
export function sqlExecute(db: string, query: string, values: SqlValue[] = [], options: ExecuteOptions = {}): Promise<[number, number]> {
  return invoke<[number, number]>('plugin:sql|execute', options.batch ? { db, query, values, batch: options.batch } : { db, query, values });
}

/** A value as a select answers it: INTEGER and REAL as numbers, TEXT as text, NULL as null, BLOB as its bytes. */
export type SqlCell = string | number | null | number[];

/** A select's rows column by column: row r of column c is `columns[c][r]`. */
export interface SqlColumns {
  names: string[];
  rows: number;
  columns: SqlCell[][];
}

/** One statement; answers the rows keyed by column name, typed by storage class. */
export async function sqlSelect<T = SqlRow>(db: string, query: string, values: SqlValue[] = []): Promise<T[]> {
  return columnsToRows<T>(decodeCompactRows(await sqlSelectCompact(db, query, values)));
}

/**
 * One statement; answers its rows in the host's compact form, not yet decoded: one text of plain
 * characters, cheap to keep or to hand to a worker. decodeCompactRows() reads it.
 */
export function sqlSelectCompact(db: string, query: string, values: SqlValue[] = []): Promise<string> {
  return invoke<string>('plugin:sql|select', { db, query, values, compact: true });
}

// The host's packing of a list of whole numbers: the digit count, then each number in that many
// base-64 digits, most significant first.
type Packed = string;

type CompactColumn =
  | { same: SqlCell }
  | { dict: SqlCell[]; index: Packed }
  | { front: Packed; len: Packed; text: string }
  | { values: SqlCell[] };

const DIGIT = new Uint8Array(128);
'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_'.split('').forEach((c, i) => (DIGIT[c.charCodeAt(0)] = i));

/** The numbers of a packed list. */
export function unpackInts(packed: Packed, count: number): Uint32Array {
  const width = packed.charCodeAt(0) - 48;
  const out = new Uint32Array(count);
  for (let r = 0, at = 1; r < count; r++) {
    let v = 0;
    for (let d = 0; d < width; d++) v = v * 64 + DIGIT[packed.charCodeAt(at++)];
    out[r] = v;
  }
  return out;
}

interface CompactAnswer {
  rows: number;
  columns: string[];
  data: CompactColumn[];
}

/**
 * A select's rows column by column with the dictionaries left as they came: row r of column c is
 * `columns[c][index[c][r]]` where `index[c]` is set, else `columns[c][r]`. Cheaper to make than
 * SqlColumns when the rows are read once into objects: no column of every row is built.
 */
export interface SqlIndexedColumns {
  names: string[];
  rows: number;
  columns: SqlCell[][];
  index: (Uint32Array | null)[];
}

// Every row gets a list of bytes of its own, as a list of objects gives it.
const own = (v: SqlCell): SqlCell => (Array.isArray(v) ? v.slice() : v);

function frontCodedColumn(column: { front: Packed; len: Packed; text: string }, rows: number): SqlCell[] {
  // Each text is the start of the one before it and its own rest.
  const { text } = column;
  const front = unpackInts(column.front, rows);
  const len = unpackInts(column.len, rows);
  const out = new Array<SqlCell>(rows);
  let previous = '';
  let at = 0;
  for (let r = 0; r < rows; r++) {
    const rest = text.slice(at, at + len[r]);
    at += len[r];
    previous = front[r] === 0 ? rest : previous.slice(0, front[r]) + rest;
    out[r] = previous;
  }
  return out;
}

// A column's values and, for a dictionary or a shared value, the index into them. Lists of bytes
// are expanded, each row getting its own.
function indexColumn(column: CompactColumn, rows: number): { values: SqlCell[]; index: Uint32Array | null } {
  if ('values' in column) return { values: column.values, index: null };
  if ('front' in column) return { values: frontCodedColumn(column, rows), index: null };
  const dict = 'same' in column ? [column.same] : column.dict;
  const index = 'same' in column ? new Uint32Array(rows) : unpackInts(column.index, rows);
  if (!dict.some(Array.isArray)) return { values: dict, index };
  const out = new Array<SqlCell>(rows);
  for (let r = 0; r < rows; r++) out[r] = own(dict[index[r]]);
  return { values: out, index: null };
}

function expandColumn(column: CompactColumn, rows: number): SqlCell[] {
  const { values, index } = indexColumn(column, rows);
  if (!index) return values;
  const out = new Array<SqlCell>(rows);
  if (values.length === 1) out.fill(values[0]);
  else for (let r = 0; r < rows; r++) out[r] = values[index[r]];
  return out;
}

/** The rows of a compact answer (see sqlSelectCompact), column by column. */
export function decodeCompactRows(text: string): SqlColumns {
  const answer = JSON.parse(text) as CompactAnswer;
  return { names: answer.columns, rows: answer.rows, columns: answer.data.map((c) => expandColumn(c, answer.rows)) };
}

/** The rows of a compact answer with its dictionaries unexpanded; `pause` (a turn of the page, say) comes between columns. */
export async function decodeCompactIndexed(text: string, pause: () => Promise<void> | void = () => {}): Promise<SqlIndexedColumns> {
  const answer = JSON.parse(text) as CompactAnswer;
  const cols: SqlIndexedColumns = { names: answer.columns, rows: answer.rows, columns: [], index: [] };
  for (const column of answer.data) {
    await pause();
    const { values, index } = indexColumn(column, answer.rows);
    cols.columns.push(values);
    cols.index.push(index);
  }
  return cols;
}

/**
 * A text column as the host front-codes it: row r's text is the first front[r] UTF-16 units of row
 * r − 1's followed by the next len[r] units of `text`.
 */
export interface SqlFrontCoded {
  front: Uint32Array;
  len: Uint32Array;
  text: string;
}

/**
 * SqlIndexedColumns with the front-coded text columns left as they came too: `front[c]`, and then
 * `columns[c]` is empty. A reader that writes the texts out needs no string per row.
 */
export interface SqlFrontCodedColumns extends SqlIndexedColumns {
  front: (SqlFrontCoded | null)[];
}

/** The rows of a compact answer with its dictionaries and front-coded texts unexpanded. */
export function decodeCompactFrontCoded(text: string): SqlFrontCodedColumns {
  const answer = JSON.parse(text) as CompactAnswer;
  const cols: SqlFrontCodedColumns = { names: answer.columns, rows: answer.rows, columns: [], index: [], front: [] };
  for (const column of answer.data) {
    if ('front' in column) {
      cols.columns.push([]);
      cols.index.push(null);
      cols.front.push({ front: unpackInts(column.front, answer.rows), len: unpackInts(column.len, answer.rows), text: column.text });
      continue;
    }
    const { values, index } = indexColumn(column, answer.rows);
    cols.columns.push(values);
    cols.index.push(index);
    cols.front.push(null);
  }
  return cols;
}

/** A front-coded column's texts in row order, the current one as UTF-16 units. */
export class FrontCodedReader {
  units = new Uint16Array(64);
  length = 0;
  private at = 0;
  private row = -1;

  constructor(private readonly column: SqlFrontCoded) {}

  /** Moves on to row r (at or after the current one). */
  to(r: number): void {
    const { front, len, text } = this.column;
    for (let row = this.row + 1; row <= r; row++) {
      const keep = front[row];
      const length = keep + len[row];
      if (length > this.units.length) {
        const grown = new Uint16Array(2 * length);
        grown.set(this.units.subarray(0, keep));
        this.units = grown;
      }
      const units = this.units;
      for (let i = keep, at = this.at; i < length; i++) units[i] = text.charCodeAt(at++);
      this.at += length - keep;
      this.length = length;
    }
    this.row = Math.max(this.row, r);
  }

  /** The current row's text. */
  text(): string {
    let text = '';
    for (let i = 0; i < this.length; i += 4096) text += String.fromCharCode(...this.units.subarray(i, Math.min(this.length, i + 4096)));
    return text;
  }
}

/** Objects keyed by column name; of two columns of one name, the later one's value stays. */
export function columnsToRows<T = SqlRow>({ names, rows, columns }: SqlColumns): T[] {
  const out = new Array<T>(rows);
  for (let r = 0; r < rows; r++) {
    const row: Record<string, SqlCell> = {};
    for (let c = 0; c < names.length; c++) row[names[c]] = columns[c][r];
    out[r] = row as T;
  }
  return out;
}

export interface SqlStatement {
  query: string;
  values: SqlValue[];
  /** Instead of `values`: the statement runs once for each of these lists, prepared once. */
  rows?: SqlValue[][];
}

let atomicCount = 0;

/**
 * All or nothing: the statements (one per call, as always) are held by the host until the last
 * has arrived and then run in one transaction. Answers each one's [rowsAffected, lastInsertId]
 * once all are stored; when one fails nothing of them stays, and the call rejects with the
 * failing statement's error (or the transaction's: busy, disk full). A statement with `rows`
 * answers the rows it changed in all.
 */
export async function sqlExecuteAll(db: string, statements: readonly SqlStatement[]): Promise<[number, number][]> {
  if (statements.length === 0) return [];
  const batch = `atomic-${Date.now()}-${++atomicCount}`;
  const answers = await Promise.allSettled(
    statements.map(({ query, values, rows }, i) =>
      invoke<[number, number]>('plugin:sql|execute', {
        db, query, values, ...(rows ? { rows } : {}), batch, atomic: true, last: i === statements.length - 1,
      }),
    ),
  );
  const failures = answers.flatMap((a) => (a.status === 'rejected' ? [a.reason as unknown] : []));
  if (failures.length > 0) {
    // The statement that failed names the error itself; the others say that they were rolled back with it.
    throw failures.find((f) => !errorText(f).startsWith('not stored: batch ')) ?? failures[0];
  }
  return answers.map((a) => (a as PromiseFulfilledResult<[number, number]>).value);
}
