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
 * characters, cheap to keep or to hand to a worker. readCompact() reads it.
 */
export function sqlSelectCompact(db: string, query: string, values: SqlValue[] = []): Promise<string> {
  return invoke<string>('plugin:sql|select', { db, query, values, compact: true });
}

// The compact answer (src/main/plugins/sql_compact.h) is read here and nowhere else: SqlTable and
// SqlColumn are the only way to its rows.

// The host's packing of a list of whole numbers: the digit count, then each number in that many
// base-64 digits, most significant first.
type Packed = string;

type CompactColumn =
  | { same: SqlCell }
  | { dict: SqlCell[]; index: Packed }
  | { front: Packed; len: Packed; text: string }
  | { values: SqlCell[] };

interface CompactAnswer {
  rows: number;
  columns: string[];
  data: CompactColumn[];
}

const DIGIT = new Uint8Array(128);
'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_'.split('').forEach((c, i) => (DIGIT[c.charCodeAt(0)] = i));

function unpackInts(packed: Packed, count: number): Uint32Array {
  const width = packed.charCodeAt(0) - 48;
  const out = new Uint32Array(count);
  for (let r = 0, at = 1; r < count; r++) {
    let v = 0;
    for (let d = 0; d < width; d++) v = v * 64 + DIGIT[packed.charCodeAt(at++)];
    out[r] = v;
  }
  return out;
}

// A front-coded text column: row r's text is the first front[r] UTF-16 units of row r − 1's
// followed by the next len[r] units of `text`.
interface FrontCoded {
  front: Uint32Array;
  len: Uint32Array;
  text: string;
}

function frontCodedTexts({ front, len, text }: FrontCoded, rows: number): string[] {
  const out = new Array<string>(rows);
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

// Every row gets a list of bytes of its own, as a list of objects gives it.
const own = (v: SqlCell): SqlCell => (Array.isArray(v) ? v.slice() : v);

/** What a column holds at a row: a select's value, or nothing where the answer has no such column. */
export type SqlColumnCell = SqlCell | undefined;

/**
 * A column's values as read: for a dictionary its entries and each row's place among them (row r
 * holds values[index[r]]), else every row's value (row r holds values[r]). cellAt() reads it.
 */
export interface SqlCells {
  readonly values: readonly SqlColumnCell[];
  readonly index: Uint32Array | null;
}

/** Row r's value of the cells. */
export function cellAt({ values, index }: SqlCells, r: number): SqlColumnCell {
  return index ? values[index[r]] : values[r];
}

/** A front-coded text column's texts in row order, the current one as UTF-16 units: no string per row. */
export class SqlTextCursor {
  units = new Uint16Array(64);
  length = 0;
  private at = 0;
  private row = -1;

  constructor(private readonly column: FrontCoded) {}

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

  /** The number the current text stands for when it is 1 to 15 digits (see digitsNumber), else -1. */
  digits(): number {
    return digitsNumber(this.units, this.length);
  }
}

/**
 * The number the first `length` UTF-16 units of the text stand for when they are 1 to 15 decimal
 * digits (exact then: 15 digits stay below 2^53), else -1. Reads the units of a string or of an
 * array of them alike, so that a text need not become a string to be read as a number.
 */
export function digitsNumber(text: string | Uint16Array, length: number = text.length): number {
  if (length === 0 || length > 15) return -1;
  let n = 0;
  for (let i = 0; i < length; i++) {
    const digit = (typeof text === 'string' ? text.charCodeAt(i) : text[i]) - 48;
    if (digit < 0 || digit > 9) return -1;
    n = n * 10 + digit;
  }
  return n;
}

/**
 * One column of a select's answer. Any column reads row by row (value, valueInOrder); a column
 * that came as a dictionary also gives its distinct values and each row's place among them, and a
 * front-coded text column a cursor over its texts, for readers that work on each distinct value
 * once or copy texts without making strings.
 */
export class SqlColumn {
  /** The distinct values when the column came as a dictionary (one, when every row holds it), else null. */
  readonly entries: readonly SqlColumnCell[] | null = null;
  private readonly index: Uint32Array | null = null;
  private readonly coded: FrontCoded | null = null;
  // Each row's value where the column is no dictionary: as it came, or the front-coded texts once made.
  private cells: readonly SqlColumnCell[] | null = null;
  private readCells: SqlCells | null = null;

  /** @param column the column as the answer holds it; null for a column the answer lacks. */
  constructor(
    column: CompactColumn | null,
    readonly rows: number,
  ) {
    if (column === null) {
      this.entries = [undefined];
      this.index = new Uint32Array(rows);
    } else if ('values' in column) {
      this.cells = column.values;
    } else if ('front' in column) {
      this.coded = { front: unpackInts(column.front, rows), len: unpackInts(column.len, rows), text: column.text };
    } else {
      const entries = 'same' in column ? [column.same] : column.dict;
      this.index = 'same' in column ? new Uint32Array(rows) : unpackInts(column.index, rows);
      this.entries = entries;
      if (entries.some(Array.isArray)) {
        // Lists of bytes are not shared between rows.
        const cells = new Array<SqlCell>(rows);
        for (let r = 0; r < rows; r++) cells[r] = own(entries[this.entry(r)] as SqlCell);
        this.cells = cells;
        this.entries = null;
        this.index = null;
      }
    }
  }

  /** Row r's place among the entries (of a column that came as a dictionary). */
  entry(r: number): number {
    return this.index![r];
  }

  /** Row r's value (any row; a front-coded column makes all its texts at the first call). */
  value(r: number): SqlColumnCell {
    return cellAt(this.read(), r);
  }

  /** The values as read, for readers of many rows (see cellAt); a front-coded column's texts made now. */
  read(): SqlCells {
    return (this.readCells ??= { values: this.index !== null ? this.entries! : (this.cells ?? this.texts()), index: this.index });
  }

  /** Every row's value, in a list of its own. */
  values(): SqlColumnCell[] {
    const { values, index } = this.read();
    return index === null ? values.slice(0, this.rows) : expand(values, index, this.rows);
  }

  /** A cursor over the texts of a column that came front-coded, to read them without a string per row; null for any other. */
  cursor(): SqlTextCursor | null {
    return this.coded && new SqlTextCursor(this.coded);
  }

  /**
   * Reads row after row (each at or after the one before): a front-coded column through a
   * cursor, so that no text but the one asked for is made.
   */
  valueInOrder(): (r: number) => SqlColumnCell {
    const cursor = this.cells === null ? this.cursor() : null;
    if (!cursor) return (r) => this.value(r);
    return (r) => {
      cursor.to(r);
      return cursor.text();
    };
  }

  /**
   * Each row's number as `read` reads the row's value as text, into `out`: once per distinct
   * value of a dictionary; a front-coded text of 1 to 15 digits as `ofDigits` reads that number,
   * without a string.
   */
  numbersInto(out: Float64Array, read: (text: string) => number, ofDigits: (n: number) => number): void {
    const { rows, index, entries } = this;
    if (index !== null) {
      const keys = entries!.map((v) => read(String(v)));
      for (let r = 0; r < rows; r++) out[r] = keys[index[r]];
      return;
    }
    const cursor = this.cells === null ? this.cursor() : null;
    for (let r = 0; r < rows; r++) {
      if (!cursor) {
        out[r] = read(String(this.cells![r]));
        continue;
      }
      cursor.to(r);
      const digits = cursor.digits();
      out[r] = digits >= 0 ? ofDigits(digits) : read(cursor.text());
    }
  }

  /** Makes a front-coded column's texts now, once (they are made on first need otherwise). */
  makeTexts(): void {
    if (this.coded && this.cells === null) this.texts();
  }

  private texts(): readonly string[] {
    const texts = frontCodedTexts(this.coded!, this.rows);
    this.cells = texts;
    return texts;
  }
}

function expand(values: readonly SqlColumnCell[], index: Uint32Array, rows: number): SqlColumnCell[] {
  const out = new Array<SqlColumnCell>(rows);
  if (values.length === 1) out.fill(values[0]);
  else for (let r = 0; r < rows; r++) out[r] = values[index[r]];
  return out;
}

/** A select's rows as the host's compact answer holds them, column by column; each column made when first asked for. */
export class SqlTable {
  readonly rows: number;
  /** The columns' names in the select's order. */
  readonly names: readonly string[];
  private readonly data: readonly CompactColumn[];
  private readonly made: (SqlColumn | undefined)[] = [];

  constructor(compact: string) {
    const answer = JSON.parse(compact) as CompactAnswer;
    this.rows = answer.rows;
    this.names = answer.columns;
    this.data = answer.data;
  }

  /** The column of that name; of two of one name the later, as in a row object. A name the answer lacks holds nothing in any row. */
  column(name: string): SqlColumn {
    const at = this.names.lastIndexOf(name);
    return at < 0 ? new SqlColumn(null, this.rows) : this.columnAt(at);
  }

  /** The column at that place in the select. */
  columnAt(c: number): SqlColumn {
    return (this.made[c] ??= new SqlColumn(this.data[c], this.rows));
  }
}

/** An answer of sqlSelectCompact, read. */
export function readCompact(compact: string): SqlTable {
  return new SqlTable(compact);
}

/**
 * The same, each column made before the call ends (front-coded texts as strings), with `pause` (a
 * turn of the page, say) before each.
 */
export async function readCompactPaced(compact: string, pause: () => Promise<void> | void): Promise<SqlTable> {
  const table = new SqlTable(compact);
  for (let c = 0; c < table.names.length; c++) {
    await pause();
    table.columnAt(c).makeTexts();
  }
  return table;
}

/** The rows of a compact answer (see sqlSelectCompact), column by column. */
export function decodeCompactRows(compact: string): SqlColumns {
  const table = new SqlTable(compact);
  // The table is this call's alone: a column's list as read needs no copy.
  const list = (c: number) => {
    const { values, index } = table.columnAt(c).read();
    return (index === null ? values : expand(values, index, table.rows)) as SqlCell[];
  };
  return { names: [...table.names], rows: table.rows, columns: table.names.map((_, c) => list(c)) };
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
