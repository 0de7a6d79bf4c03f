// The CSV table of the records: the header, then one line per record, newest first across the
// character and the weapon table (NewestFirstKeys over the characters and then the weapons, each
// in database order). Lines are made straight from the host's compact answers, a page at a time,
// as UTF-8 bytes; no line is held longer than its page is needed.
import { readCompact, type SqlColumn, type SqlColumnCell, type SqlTable, type SqlTextCursor } from '../host/sql';
import { epochMs, toTimestampMs } from './dates';
import { recordColumnPages, type ColumnPage, type RecordTable } from './db';
import type { Utf8Writer } from './fileBytes';
import { GACHA_TABLE, NewestFirstKeys, WEAPON_TABLE, compareNewestFirst, seqNumber, type FieldType } from './recordShapes';
import { nextTask, stopIfAborted } from './turns';
import type { GachaRecord, RecordCategory, WeaponRecord } from './types';

// Lines written between pauses.
const LINES_PER_SLICE = 20_000;
// Rows per read.
const PAGE_ROWS = 2000;

/** A cell's text: bare, or inside double quotes (doubled inside) when it holds , " LF or CR. */
export function escapeCsvCell(value: unknown): string {
  let text: string;
  if (value === null || value === undefined) text = '';
  else if (typeof value === 'string') text = value;
  // A number's or a flag's text never needs quotes.
  else if (typeof value === 'number' || typeof value === 'boolean' || typeof value === 'bigint') return String(value);
  else if (value instanceof Date) text = value.toISOString();
  else text = JSON.stringify(value);
  return /[",\n\r]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

// The table's columns in order: each the record field it shows, by kind of record; a kind without
// such a field shows the fixed text given instead.
type Field<Rec> = keyof Rec & string;
const CSV_COLUMNS: readonly { header: string; character: Field<GachaRecord> | { text: string }; weapon: Field<WeaponRecord> | { text: string } }[] = [
  { header: 'recordUid', character: 'recordUid', weapon: 'recordUid' },
  { header: 'uid', character: 'uid', weapon: 'uid' },
  { header: 'category', character: 'category', weapon: 'category' },
  { header: 'poolId', character: 'poolId', weapon: 'poolId' },
  { header: 'poolName', character: 'poolName', weapon: 'poolName' },
  { header: 'itemId', character: 'charId', weapon: 'weaponId' },
  { header: 'itemName', character: 'charName', weapon: 'weaponName' },
  { header: 'itemType', character: { text: '' }, weapon: 'weaponType' },
  { header: 'rarity', character: 'rarity', weapon: 'rarity' },
  { header: 'isNew', character: 'isNew', weapon: 'isNew' },
  { header: 'isFree', character: 'isFree', weapon: { text: '0' } },
  { header: 'gachaTs', character: 'gachaTs', weapon: 'gachaTs' },
  { header: 'seqId', character: 'seqId', weapon: 'seqId' },
  { header: 'fetchedAt', character: 'fetchedAt', weapon: 'fetchedAt' },
];

const CSV_HEADER = CSV_COLUMNS.map((c) => c.header);

/** The header of the table's column that shows the record field of that kind; undefined for a field it does not show. */
export function csvHeaderOf(kind: RecordCategory, field: string): string | undefined {
  return CSV_COLUMNS.find((c) => c[kind] === field)?.header;
}

// A line's cells as escapeCsvCell writes the fields of the row's record (gachaRowToRecord,
// weaponRowToRecord): each made from a column's value, or a fixed text. `same`: a text value
// that needs no quotes is its own cell.
type CsvCell = { column: string; text: (value: SqlColumnCell) => string; same: boolean } | string;

// A flag is written 1 or 0; pull time and sequence id are texts in a record, whatever the row holds.
const CELL_OF: Record<Exclude<FieldType, 'kind'>, (column: string) => CsvCell> = {
  value: (column) => ({ column, text: escapeCsvCell, same: true }),
  text: (column) => ({ column, text: (value) => escapeCsvCell(String(value)), same: true }),
  flag: (column) => ({ column, text: (value) => (value === 1 ? '1' : '0'), same: false }),
};

interface CsvTable {
  table: RecordTable;
  /** In the order of CSV_HEADER. */
  cells: readonly CsvCell[];
}

function csvTable(table: typeof GACHA_TABLE | typeof WEAPON_TABLE): CsvTable {
  const kind: RecordCategory = table.category;
  const cells = CSV_COLUMNS.map((c): CsvCell => {
    const shown = c[kind];
    if (typeof shown !== 'string') return shown.text;
    const [column, , type] = table.columns.find(([, field]) => field === shown)!;
    return type === 'kind' ? table.category : CELL_OF[type](column);
  });
  return { table: table.table, cells };
}

const CHARACTERS = csvTable(GACHA_TABLE);
const WEAPONS = csvTable(WEAPON_TABLE);

const encoder = new TextEncoder();

/** A page's lines as UTF-8 bytes, each after a line feed: row r's from starts[r] to starts[r + 1]. */
interface PageLines {
  bytes: Uint8Array;
  starts: Uint32Array;
}

// What the page's engine must collect as garbage is kept small: the front-coded texts are read
// without a string per row, and buffers are reused from page to page where they can be (the
// engine frees a dropped one only when it next collects its garbage).

/** Where lines are made, grown when needed. */
class LineBuffer {
  bytes = new Uint8Array(1 << 16);

  room(at: number, more: number): Uint8Array {
    if (at + more > this.bytes.length) {
      const grown = new Uint8Array(Math.max(2 * this.bytes.length, at + more));
      grown.set(this.bytes.subarray(0, at));
      this.bytes = grown;
    }
    return this.bytes;
  }
}

const QUOTE = 0x22;
const COMMA = 0x2c;
const LF = 0x0a;
const CR = 0x0d;

function plainAscii(code: number): boolean {
  return code < 0x80 && code !== QUOTE && code !== COMMA && code !== LF && code !== CR;
}

/**
 * Makes a page's lines into the buffer, and where each starts into `starts`. The fixed bytes
 * between a row's own cells (separators, fixed texts) and the distinct values of a dictionary
 * column are escaped and encoded once, into one pool, and copied from there row by row: the page's
 * engine copies from one array far faster than from many small ones. Each cell is encoded on its
 * own, which gives the bytes of the whole line: cells are parted by commas, so no surrogate pair
 * spans two of them.
 */
function makeLines(answer: SqlTable, cells: readonly CsvCell[], buffer: LineBuffer, starts: Uint32Array): void {
  const encoded: Uint8Array[] = [];
  let size = 0;
  const put = (text: string): number => {
    const bytes = encoder.encode(text);
    encoded.push(bytes);
    size += bytes.length;
    return bytes.length;
  };
  // Before each of the row's own cells and after the last: the fixed bytes there.
  const gapAt: number[] = [];
  const gapLength: number[] = [];
  // Each of the row's own cells: its column (and cursor, when front-coded), and for a dictionary
  // its entries in the pool.
  const own: Exclude<CsvCell, string>[] = [];
  const columns: SqlColumn[] = [];
  const cursors: (SqlTextCursor | null)[] = [];
  const dictionaries: boolean[] = [];
  const entryAt: Uint32Array[] = [];
  const entryLength: Uint32Array[] = [];
  // The bytes of a row besides its values that vary, at most.
  let most = 0;
  let gap = '\n';
  const endGap = () => {
    gapAt.push(size);
    gapLength.push(put(gap));
    most += gapLength[gapLength.length - 1];
    gap = '';
  };
  cells.forEach((c, k) => {
    if (k > 0) gap += ',';
    if (typeof c === 'string') {
      gap += escapeCsvCell(c);
      return;
    }
    endGap();
    const column = answer.column(c.column);
    const { entries } = column;
    own.push(c);
    columns.push(column);
    cursors.push(column.cursor());
    dictionaries.push(entries !== null);
    const dictionary = entries ? entries.length : 0;
    const at = new Uint32Array(dictionary);
    const length = new Uint32Array(dictionary);
    for (let i = 0; i < dictionary; i++) {
      at[i] = size;
      length[i] = put(c.text(entries![i]));
    }
    most += Math.max(0, ...length);
    entryAt.push(at);
    entryLength.push(length);
  });
  endGap();
  const pool = new Uint8Array(size);
  encoded.reduce((at, bytes) => (pool.set(bytes, at), at + bytes.length), 0);

  const n = own.length;
  let at = 0;
  for (let r = 0; r < answer.rows; r++) {
    starts[r] = at;
    let bytes = buffer.room(at, most);
    for (let k = 0; k <= n; k++) {
      for (let p = gapAt[k], end = p + gapLength[k]; p < end; ) bytes[at++] = pool[p++];
      if (k === n) break;
      const column = columns[k];
      if (dictionaries[k]) {
        const entry = column.entry(r);
        for (let p = entryAt[k][entry], end = p + entryLength[k][entry]; p < end; ) bytes[at++] = pool[p++];
        continue;
      }
      if (own[k].same) {
        // A text of plain ASCII without a character that needs quotes is copied as it is.
        let i = 0;
        let length = -1;
        const front = cursors[k];
        if (front) {
          front.to(r);
          const { units } = front;
          length = front.length;
          bytes = buffer.room(at, length + most);
          for (; i < length && plainAscii(units[i]); i++) bytes[at + i] = units[i];
        } else {
          const value = column.value(r);
          if (typeof value === 'string') {
            length = value.length;
            bytes = buffer.room(at, length + most);
            for (; i < length && plainAscii(value.charCodeAt(i)); i++) bytes[at + i] = value.charCodeAt(i);
          }
        }
        if (i === length) {
          at += i;
          continue;
        }
      }
      const front = cursors[k];
      front?.to(r);
      const text = own[k].text(front ? front.text() : column.value(r));
      bytes = buffer.room(at, 3 * text.length + most);
      at += encoder.encodeInto(text, bytes.subarray(at)).written;
    }
  }
  starts[answer.rows] = at;
}

// An array of at least `length` elements: the one given when it is long enough.
function atLeast<T extends Uint32Array | Float64Array>(array: T, length: number, make: (length: number) => T): T {
  return array.length >= length ? array : make(length);
}

/** The rows are not both tables' newest-first runs that merging needs. */
class NotInOrder extends Error {}

// One table's rows in database order with their newest-first keys, a page at a time. Each row
// must not go before the one above it, and the sequence ids must all be finite numbers or all
// not (`finite` is shared by both tables): only then does merging the tables give the order that
// sorting the keys of all of them gives.
class TableRun {
  private readonly pages: AsyncGenerator<ColumnPage>;
  private readonly buffer = new LineBuffer();
  /** The page's lines and keys (of its `rows` rows). */
  readonly lines: PageLines = { bytes: new Uint8Array(0), starts: new Uint32Array(0) };
  times = new Float64Array(0);
  seqs = new Float64Array(0);
  rows = 0;
  /** The row at the head of the run. */
  at = 0;
  done = false;

  constructor(
    private readonly table: CsvTable,
    uid: string | null | undefined,
    private readonly finite: { some: boolean; not: boolean },
  ) {
    this.pages = recordColumnPages(table.table, uid, PAGE_ROWS);
  }

  /** Moves the head to row `to`, reading the next page after the last row of this one. */
  async advance(to: number, signal?: AbortSignal): Promise<void> {
    this.at = to;
    if (to < this.rows) return;
    const next = await this.pages.next();
    stopIfAborted(signal);
    if (next.done) {
      this.done = true;
      return;
    }
    const { table: answer } = next.value;
    // The row above the page's first: the last of the page before, if any.
    let time = this.rows > 0 ? this.times[this.rows - 1] : Infinity;
    let id = this.rows > 0 ? this.seqs[this.rows - 1] : Infinity;
    const times = (this.times = atLeast(this.times, answer.rows, (n) => new Float64Array(n)));
    const seqs = (this.seqs = atLeast(this.seqs, answer.rows, (n) => new Float64Array(n)));
    // Each key as toTimestampMs and seqNumber read the texts; a text of digits, as the host
    // stores them, read as its number without a string.
    answer.column('gacha_ts').numbersInto(times, toTimestampMs, epochMs);
    answer.column('seq_id').numbersInto(seqs, seqNumber, (n) => n);
    for (let r = 0; r < answer.rows; r++) {
      if (Number.isFinite(seqs[r])) this.finite.some = true;
      else this.finite.not = true;
      if (compareNewestFirst(times[r], seqs[r], time, id) < 0) throw new NotInOrder();
      time = times[r];
      id = seqs[r];
    }
    if (this.finite.some && this.finite.not) throw new NotInOrder();
    this.lines.starts = atLeast(this.lines.starts, answer.rows + 1, (n) => new Uint32Array(n));
    makeLines(answer, this.table.cells, this.buffer, this.lines.starts);
    this.lines.bytes = this.buffer.bytes;
    this.rows = answer.rows;
    this.at = 0;
  }

  close(): Promise<unknown> {
    return this.pages.return(undefined);
  }
}

// Merges the two tables' runs as they are read: on equal keys the character goes first, as a
// stable sort of the characters followed by the weapons keeps it.
async function writeMerged(out: Utf8Writer, uid: string | null | undefined, signal?: AbortSignal): Promise<void> {
  const finite = { some: false, not: false };
  const chars = new TableRun(CHARACTERS, uid, finite);
  const weapons = new TableRun(WEAPONS, uid, finite);
  try {
    await chars.advance(0, signal);
    await weapons.advance(0, signal);
    out.text(CSV_HEADER.join(','));
    // Whether the weapon at row w goes before the character at row c.
    const weaponFirst = (w: number, c: number) => compareNewestFirst(weapons.times[w], weapons.seqs[w], chars.times[c], chars.seqs[c]) < 0;
    let written = 0;
    while (!chars.done || !weapons.done) {
      const fromChars = weapons.done || (!chars.done && !weaponFirst(weapons.at, chars.at));
      const run = fromChars ? chars : weapons;
      // The run's rows that go before the other's head, up to the end of its page.
      let to = run.at + 1;
      if (fromChars) while (to < run.rows && (weapons.done || !weaponFirst(weapons.at, to))) to++;
      else while (to < run.rows && (chars.done || weaponFirst(to, chars.at))) to++;
      const { bytes, starts } = run.lines;
      out.bytes(bytes.subarray(starts[run.at], starts[to]));
      // A long table is written in slices with a pause between, so the page keeps answering.
      if (Math.floor((written + to - run.at) / LINES_PER_SLICE) > Math.floor(written / LINES_PER_SLICE)) {
        await nextTask();
        stopIfAborted(signal);
      }
      written += to - run.at;
      // The file goes no faster than the host takes it in.
      if (to === run.rows) await out.ready();
      await run.advance(to, signal);
    }
  } finally {
    await Promise.all([chars.close(), weapons.close()]);
  }
}

// A page of a table as the host answered it, kept until its lines are written.
interface SortedPage {
  /** Position of its first row among all the rows read. */
  first: number;
  rows: number;
  cells: readonly CsvCell[];
  /** The host's answer (plain characters), as bytes until the page's first line is due. */
  answer: Uint8Array | null;
  /** Its lines, until its last is written. */
  lines: PageLines | null;
  /** Its rows not yet written. */
  left: number;
}

// Any rows: every record's keys are read first, each page kept as the host's answer (a fraction
// of its lines' size), and sorted as NewestFirstKeys sorts them; then each page is decoded again
// when its first line is due, and its lines are dropped once the last is written.
async function writeSorted(out: Utf8Writer, uid: string | null | undefined, signal?: AbortSignal): Promise<void> {
  const keys = new NewestFirstKeys();
  const key = { gachaTs: '', seqId: '' };
  const pages: SortedPage[] = [];
  let read = 0;
  for (const { table, cells } of [CHARACTERS, WEAPONS]) {
    for await (const { text, table: answer } of recordColumnPages(table, uid, PAGE_ROWS)) {
      stopIfAborted(signal);
      const ts = answer.column('gacha_ts').valueInOrder();
      const seq = answer.column('seq_id').valueInOrder();
      for (let r = 0; r < answer.rows; r++) {
        key.gachaTs = String(ts(r));
        key.seqId = String(seq(r));
        keys.add(key);
      }
      pages.push({ first: read, rows: answer.rows, cells, answer: encoder.encode(text), lines: null, left: answer.rows });
      read += answer.rows;
    }
  }
  const order = keys.order();
  out.text(CSV_HEADER.join(','));
  const decoder = new TextDecoder();
  const buffer = new LineBuffer();
  // Lines that follow each other in a page are written together.
  let run: SortedPage | null = null;
  let from = 0;
  let to = 0;
  const writeRun = () => {
    if (!run) return;
    const { bytes, starts } = run.lines!;
    out.bytes(bytes.subarray(starts[from], starts[to]));
    if (run.left === 0) run.lines = null;
  };
  for (let k = 0; k < order.length; k++) {
    if (k > 0 && k % LINES_PER_SLICE === 0) {
      await nextTask();
      await out.ready();
      stopIfAborted(signal);
    }
    const at = order[k];
    if (run && to < run.rows && at === run.first + to) {
      to++;
    } else {
      writeRun();
      run = pageHolding(pages, at);
      if (!run.lines) {
        const starts = new Uint32Array(run.rows + 1);
        makeLines(readCompact(decoder.decode(run.answer!)), run.cells, buffer, starts);
        run.lines = { bytes: buffer.bytes.slice(0, starts[run.rows]), starts };
        run.answer = null;
      }
      from = at - run.first;
      to = from + 1;
    }
    run.left--;
  }
  writeRun();
}

// The page that holds the row at the position (pages are in order of position).
function pageHolding(pages: readonly SortedPage[], at: number): SortedPage {
  let lo = 0;
  let hi = pages.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (pages[mid].first <= at) lo = mid;
    else hi = mid - 1;
  }
  return pages[lo];
}

/**
 * The CSV table of the account's records, or of every account's without a key, after `head`,
 * through `written` (which makes a blob or a text of what is written). An abort stops it between
 * pages. The tables are merged as they are read where they allow it; otherwise the whole is made
 * anew from sorted keys.
 */
export async function writtenCsv<T>(
  written: (write: (out: Utf8Writer) => Promise<void>) => Promise<T>,
  head: string,
  uid?: string | null,
  signal?: AbortSignal,
): Promise<T> {
  try {
    return await written(async (out) => {
      out.text(head);
      await writeMerged(out, uid, signal);
    });
  } catch (err) {
    if (!(err instanceof NotInOrder)) throw err;
  }
  return written(async (out) => {
    out.text(head);
    await writeSorted(out, uid, signal);
  });
}
