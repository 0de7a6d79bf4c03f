// The record models' shapes: the record tables' columns, the unified view, the mapping between
// models and rows, the pool-id prefix and the newest-first order. Pure functions, free of the
// database, so that a worker can use them too.
import { toTimestampMs } from './dates';
import { cellAt, type SqlCells, type SqlColumnCell, type SqlTable } from '../host/sql';
import type { GachaRecord, GachaRow, RecordCategory, UnifiedCharRecord, UnifiedWeaponRecord, WeaponRecord, WeaponRow } from './types';

// The record tables

/** How a record's field is kept in its column. */
export type FieldType =
  /** The same value in the record and in the row (TEXT or INTEGER). */
  | 'value'
  /** INTEGER 1 or 0: true in the record exactly when the column holds the number 1. */
  | 'flag'
  /** TEXT: in the record the column's value as text, whatever the row holds. */
  | 'text'
  /** TEXT: the table's category, whatever the record or the row says. */
  | 'kind';

/**
 * What a column holds. It says how a record from any road is checked before it is stored, how a
 * backup's value or a CSV cell is taken, and how the legacy move fills the column.
 */
export type ColumnContent =
  /** Text that is not empty: the account key, the record uid. */
  | 'key'
  /** The operator's sequence id: a key, or a safe integer. */
  | 'seq'
  | 'text'
  /** A safe integer. */
  | 'integer'
  | 'flag'
  /** The pull time as received: a text the date functions read, or a number whose text they read. */
  | 'pullTime'
  /** When its batch was stored: milliseconds since the epoch, a safe integer. */
  | 'fetchTime'
  /** The table's category. */
  | 'kind';

// A column, its record field, how the field keeps it and what it holds: the last two must agree.
type DescribedColumn<Column, Field> =
  | readonly [column: Column, field: Field, type: 'value', content: 'key' | 'text' | 'integer' | 'fetchTime']
  | readonly [column: Column, field: Field, type: 'flag', content: 'flag']
  | readonly [column: Column, field: Field, type: 'text', content: 'seq' | 'pullTime']
  | readonly [column: Column, field: Field, type: 'kind', content: 'kind'];

/** A record table: its columns in the table's order, each with the record field it keeps. */
export interface TableDescription<Rec extends { category: RecordCategory }, Row> {
  table: 'gacha_records' | 'weapon_records';
  category: Rec['category'];
  columns: readonly DescribedColumn<keyof Row & string, keyof Rec & string>[];
}

export const GACHA_TABLE = {
  table: 'gacha_records',
  category: 'character',
  columns: [
    ['record_uid', 'recordUid', 'value', 'key'],
    ['uid', 'uid', 'value', 'key'],
    ['pool_id', 'poolId', 'value', 'text'],
    ['pool_name', 'poolName', 'value', 'text'],
    ['char_id', 'charId', 'value', 'text'],
    ['char_name', 'charName', 'value', 'text'],
    ['rarity', 'rarity', 'value', 'integer'],
    ['is_new', 'isNew', 'flag', 'flag'],
    ['is_free', 'isFree', 'flag', 'flag'],
    ['gacha_ts', 'gachaTs', 'text', 'pullTime'],
    ['seq_id', 'seqId', 'text', 'seq'],
    ['fetched_at', 'fetchedAt', 'value', 'fetchTime'],
    ['category', 'category', 'kind', 'kind'],
  ],
} as const satisfies TableDescription<GachaRecord, GachaRow>;

export const WEAPON_TABLE = {
  table: 'weapon_records',
  category: 'weapon',
  columns: [
    ['record_uid', 'recordUid', 'value', 'key'],
    ['uid', 'uid', 'value', 'key'],
    ['pool_id', 'poolId', 'value', 'text'],
    ['pool_name', 'poolName', 'value', 'text'],
    ['weapon_id', 'weaponId', 'value', 'text'],
    ['weapon_name', 'weaponName', 'value', 'text'],
    ['weapon_type', 'weaponType', 'value', 'text'],
    ['rarity', 'rarity', 'value', 'integer'],
    ['is_new', 'isNew', 'flag', 'flag'],
    ['gacha_ts', 'gachaTs', 'text', 'pullTime'],
    ['seq_id', 'seqId', 'text', 'seq'],
    ['fetched_at', 'fetchedAt', 'value', 'fetchTime'],
    ['category', 'category', 'kind', 'kind'],
  ],
} as const satisfies TableDescription<WeaponRecord, WeaponRow>;

/** Either record table's description. */
export type RecordTableDescription = typeof GACHA_TABLE | typeof WEAPON_TABLE;

/** The description of the table that keeps records of the category. */
export const tableOf = (category: RecordCategory): RecordTableDescription => (category === 'character' ? GACHA_TABLE : WEAPON_TABLE);

// Either table's description, as code that serves both reads it.
interface AnyTable {
  category: RecordCategory;
  columns: readonly (readonly [column: string, field: string, type: FieldType, content: ColumnContent])[];
}

/** The table's column names in its order. */
export const columnNames = <Rec extends { category: RecordCategory }, Row>(table: TableDescription<Rec, Row>): (keyof Row & string)[] =>
  table.columns.map(([column]) => column);

// A record's fields: these four first, then the others in the table's order.
const LEADING_FIELDS: readonly string[] = ['uid', 'recordUid', 'fetchedAt', 'category'];

function recordOrder(table: AnyTable): AnyTable['columns'] {
  const lead = LEADING_FIELDS.map((f) => table.columns.find(([, field]) => field === f)!);
  return [...lead, ...table.columns.filter(([, field]) => !LEADING_FIELDS.includes(field))];
}

const GACHA_RECORD_ORDER = recordOrder(GACHA_TABLE);
const WEAPON_RECORD_ORDER = recordOrder(WEAPON_TABLE);

// A column's value as its record field holds it, and the reverse.
function toField(type: FieldType, value: SqlColumnCell, category: RecordCategory): unknown {
  switch (type) {
    case 'flag':
      return value === 1;
    case 'text':
      return String(value);
    case 'kind':
      return category;
    default:
      return value;
  }
}

function toColumn(type: FieldType, value: unknown, category: RecordCategory): unknown {
  switch (type) {
    case 'flag':
      return value === true ? 1 : 0;
    case 'kind':
      return category;
    default:
      return value;
  }
}

/**
 * A field's column of a select's answer, typed by how the field is kept (see FieldType), so that
 * a reader cannot read it another way than its table is described: valueAt, flagAt, textAt.
 */
export type FieldCells<T extends FieldType> = SqlCells & { readonly kind?: T };

export const valueAt: (cells: FieldCells<'value'>, r: number) => SqlColumnCell = cellAt;
export const flagAt = (cells: FieldCells<'flag'>, r: number): boolean => cellAt(cells, r) === 1;
export const textAt = (cells: FieldCells<'text'>, r: number): string => String(cellAt(cells, r));

type Described = { columns: readonly (readonly [string, string, FieldType, ColumnContent])[] };
/** Each record field of a described table, as its column's cells. */
export type FieldsOf<T extends Described> = { [C in T['columns'][number] as C[1]]: FieldCells<C[2]> };

// Each record field of the table, read from its column of a select's answer (the category is the
// table's own: its column is not read). A column the answer lacks reads as absent, as in a row
// object without it.
const NO_CELLS: SqlCells = { values: [], index: null };
// Every fields object of a table is a copy of one kept here, so that all share one shape that
// lives as long as the page: the engine drops a loop's optimised code when a shape it was built on
// is collected, which would happen at each collection between reads if each call made its own.
const SHAPES = new WeakMap<AnyTable, Record<string, FieldCells<FieldType>>>();
function cellsOf(table: AnyTable, answer: SqlTable): Record<string, FieldCells<FieldType>> {
  let shape = SHAPES.get(table);
  if (!shape) {
    shape = {};
    for (const [, field] of table.columns) shape[field] = NO_CELLS;
    SHAPES.set(table, shape);
  }
  const fields = { ...shape };
  for (const [column, field, type] of table.columns) fields[field] = type === 'kind' ? NO_CELLS : answer.column(column).read();
  return fields;
}

/** The table's record fields, each as its column of a select's answer. */
export const fieldsOf = <T extends AnyTable>(table: T, answer: SqlTable): FieldsOf<T> => cellsOf(table, answer) as unknown as FieldsOf<T>;

// The unified view and the pool-id prefix

/** The lower-cased pool id up to its first "_": "special_1_0_1" → "special". */
export function getPoolTypePrefix(poolId: string | null | undefined): string {
  if (!poolId) return '';
  const lower = poolId.toLowerCase();
  const cut = lower.indexOf('_');
  return cut < 0 ? lower : lower.slice(0, cut);
}

// One object literal per record, fields in the same order as the columns' path builds them: a
// spread here gives each object its own hidden class, and the engine's loops slow down by half.
// Written out, not made from the table: objects built field by field in a loop over its columns
// are slower to make and to read. recordShapes.test.ts holds these and the columns' path to the
// tables.
export function charRecordToUnified(record: GachaRecord): UnifiedCharRecord {
  return {
    uid: record.uid,
    recordUid: record.recordUid,
    fetchedAt: record.fetchedAt,
    category: 'character',
    poolId: record.poolId,
    poolName: record.poolName,
    rarity: record.rarity,
    isNew: record.isNew,
    gachaTs: record.gachaTs,
    seqId: record.seqId,
    charId: record.charId,
    charName: record.charName,
    isFree: record.isFree,
    itemName: record.charName,
  };
}

export function weaponRecordToUnified(record: WeaponRecord): UnifiedWeaponRecord {
  return {
    uid: record.uid,
    recordUid: record.recordUid,
    fetchedAt: record.fetchedAt,
    category: 'weapon',
    poolId: record.poolId,
    poolName: record.poolName,
    rarity: record.rarity,
    isNew: record.isNew,
    gachaTs: record.gachaTs,
    seqId: record.seqId,
    weaponId: record.weaponId,
    weaponName: record.weaponName,
    weaponType: record.weaponType,
    itemName: record.weaponName,
  };
}

// Rows. The category is the table's whatever the record says; values otherwise go in unchanged.

function rowOf(table: AnyTable, record: object): Record<string, unknown> {
  const values = record as Record<string, unknown>;
  const row: Record<string, unknown> = {};
  for (const [column, field, type] of table.columns) row[column] = toColumn(type, values[field], table.category);
  return row;
}

function recordOf(table: AnyTable, order: AnyTable['columns'], value: (column: string) => SqlColumnCell): Record<string, unknown> {
  const record: Record<string, unknown> = {};
  for (const [column, field, type] of order) record[field] = toField(type, value(column), table.category);
  return record;
}

export const gachaRecordToRow = (record: GachaRecord): GachaRow => rowOf(GACHA_TABLE, record) as unknown as GachaRow;
export const weaponRecordToRow = (record: WeaponRecord): WeaponRow => rowOf(WEAPON_TABLE, record) as unknown as WeaponRow;

export const gachaRowToRecord = (row: GachaRow): GachaRecord =>
  recordOf(GACHA_TABLE, GACHA_RECORD_ORDER, (column) => (row as unknown as Record<string, SqlColumnCell>)[column]) as unknown as GachaRecord;
export const weaponRowToRecord = (row: WeaponRow): WeaponRecord =>
  recordOf(WEAPON_TABLE, WEAPON_RECORD_ORDER, (column) => (row as unknown as Record<string, SqlColumnCell>)[column]) as unknown as WeaponRecord;

// Records of rows [from, to) of a select's answer of the table's columns, as the row objects give them.
function answerToRecords(table: AnyTable, order: AnyTable['columns'], answer: SqlTable, out: unknown[], from: number, to: number): void {
  const fields = cellsOf(table, answer);
  const cells = order.map(([, field]) => fields[field]);
  for (let r = from; r < to; r++) {
    const record: Record<string, unknown> = {};
    for (let f = 0; f < order.length; f++) record[order[f][1]] = toField(order[f][2], cellAt(cells[f], r), table.category);
    out.push(record);
  }
}

/** Character records of rows [from, to) of the answer (as gachaRowToRecord gives them), appended to `out`. */
export function gachaAnswerToRecords(answer: SqlTable, out: GachaRecord[] = [], from = 0, to = answer.rows): GachaRecord[] {
  answerToRecords(GACHA_TABLE, GACHA_RECORD_ORDER, answer, out, from, to);
  return out;
}

/** Weapon records of rows [from, to) of the answer, appended to `out`. */
export function weaponAnswerToRecords(answer: SqlTable, out: WeaponRecord[] = [], from = 0, to = answer.rows): WeaponRecord[] {
  answerToRecords(WEAPON_TABLE, WEAPON_RECORD_ORDER, answer, out, from, to);
  return out;
}

// Ordering

/** A sequence id as the newest-first order and the statistics' pull order read it: NaN where it is blank or no finite number. */
export function seqNumber(seqId: unknown): number {
  let n: number;
  if (typeof seqId === 'number') n = seqId;
  else {
    const text = String(seqId ?? '').trim();
    n = text === '' ? Number.NaN : Number(text);
  }
  return Number.isFinite(n) ? n : Number.NaN;
}

/**
 * The newest-first comparison of two records by parsed pull time and sequence id (seqNumber):
 * negative when the first goes first; on equal times the higher id first when both are finite,
 * otherwise a tie.
 */
export function compareNewestFirst(timeA: number, seqA: number, timeB: number, seqB: number): number {
  if (timeA !== timeB) return timeB - timeA;
  return Number.isFinite(seqA) && Number.isFinite(seqB) ? seqB - seqA : 0;
}

/** Where a record stands in the newest-first order: its parsed pull time and numeric sequence id. */
export class NewestFirstKeys {
  private readonly times: number[] = [];
  private readonly seqs: number[] = [];

  add(record: { gachaTs: unknown; seqId: unknown }): void {
    this.times.push(toTimestampMs(record.gachaTs));
    this.seqs.push(seqNumber(record.seqId));
  }

  /**
   * The positions of the records added, newest first by parsed pull time; on equal times the
   * higher numeric sequence id first; otherwise the order of adding stays.
   */
  order(): number[] {
    const { times, seqs } = this;
    const order = Array.from(times, (_, i) => i);
    order.sort((a, b) => compareNewestFirst(times[a], seqs[a], times[b], seqs[b]));
    return order;
  }
}

/**
 * Newest first by parsed pull time; on equal times the higher numeric sequence id first; otherwise
 * the given order stays.
 */
export function sortRecordsNewestFirst<T extends { gachaTs: unknown; seqId: unknown }>(records: readonly T[]): T[] {
  return newestFirstOrder(records).map((i) => records[i]);
}

/** The positions of sortRecordsNewestFirst's list. */
export function newestFirstOrder(records: readonly { gachaTs: unknown; seqId: unknown }[]): number[] {
  const keys = new NewestFirstKeys();
  for (const record of records) keys.add(record);
  return keys.order();
}


// From a select's answer straight to the unified view, one object per record: the same values
// as charRecordToUnified(gachaRowToRecord(row)) gives for each row object.

/** Character records of rows [from, to) of the answer, appended to `out`. */
export function gachaColumnsToUnified(answer: SqlTable, out: UnifiedCharRecord[] = [], from = 0, to = answer.rows): UnifiedCharRecord[] {
  return unifiedChars(fieldsOf(GACHA_TABLE, answer), out, from, to);
}

/** Weapon records of rows [from, to) of the answer, appended to `out`. */
export function weaponColumnsToUnified(answer: SqlTable, out: UnifiedWeaponRecord[] = [], from = 0, to = answer.rows): UnifiedWeaponRecord[] {
  return unifiedWeapons(fieldsOf(WEAPON_TABLE, answer), out, from, to);
}

// The loops apart from the making of the fields: a call's first lines then never throw the loop's
// optimised code away.

function unifiedChars(fields: FieldsOf<typeof GACHA_TABLE>, out: UnifiedCharRecord[], from: number, to: number): UnifiedCharRecord[] {
  const { uid, recordUid, fetchedAt, poolId, poolName, rarity, isNew, gachaTs, seqId, charId, charName, isFree } = fields;
  for (let r = from; r < to; r++) {
    const name = valueAt(charName, r) as string;
    out.push({
      uid: valueAt(uid, r) as string,
      recordUid: valueAt(recordUid, r) as string,
      fetchedAt: valueAt(fetchedAt, r) as number,
      category: 'character',
      poolId: valueAt(poolId, r) as string,
      poolName: valueAt(poolName, r) as string,
      rarity: valueAt(rarity, r) as number,
      isNew: flagAt(isNew, r),
      gachaTs: textAt(gachaTs, r),
      seqId: textAt(seqId, r),
      charId: valueAt(charId, r) as string,
      charName: name,
      isFree: flagAt(isFree, r),
      itemName: name,
    });
  }
  return out;
}

function unifiedWeapons(fields: FieldsOf<typeof WEAPON_TABLE>, out: UnifiedWeaponRecord[], from: number, to: number): UnifiedWeaponRecord[] {
  const { uid, recordUid, fetchedAt, poolId, poolName, rarity, isNew, gachaTs, seqId, weaponId, weaponName, weaponType } = fields;
  for (let r = from; r < to; r++) {
    const name = valueAt(weaponName, r) as string;
    out.push({
      uid: valueAt(uid, r) as string,
      recordUid: valueAt(recordUid, r) as string,
      fetchedAt: valueAt(fetchedAt, r) as number,
      category: 'weapon',
      poolId: valueAt(poolId, r) as string,
      poolName: valueAt(poolName, r) as string,
      rarity: valueAt(rarity, r) as number,
      isNew: flagAt(isNew, r),
      gachaTs: textAt(gachaTs, r),
      seqId: textAt(seqId, r),
      weaponId: valueAt(weaponId, r) as string,
      weaponName: name,
      weaponType: valueAt(weaponType, r) as string,
      itemName: name,
    });
  }
  return out;
}
