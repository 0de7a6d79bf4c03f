// The record models' shapes: the record tables' columns, the unified view, the mapping between
// models and rows, the pool-id prefix and the newest-first order. Pure functions, free of the
// database, so that a worker can use them too.
import { toTimestampMs } from './dates';
import type { SqlColumn, SqlColumnCell, SqlTable } from '../host/sql';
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

/** A record table: its columns in the table's order, each with the record field it keeps. */
export interface TableDescription<Rec extends { category: RecordCategory }, Row> {
  table: 'gacha_records' | 'weapon_records';
  category: Rec['category'];
  columns: readonly (readonly [column: keyof Row & string, field: keyof Rec & string, type: FieldType])[];
}

export const GACHA_TABLE: TableDescription<GachaRecord, GachaRow> = {
  table: 'gacha_records',
  category: 'character',
  columns: [
    ['record_uid', 'recordUid', 'value'],
    ['uid', 'uid', 'value'],
    ['pool_id', 'poolId', 'value'],
    ['pool_name', 'poolName', 'value'],
    ['char_id', 'charId', 'value'],
    ['char_name', 'charName', 'value'],
    ['rarity', 'rarity', 'value'],
    ['is_new', 'isNew', 'flag'],
    ['is_free', 'isFree', 'flag'],
    ['gacha_ts', 'gachaTs', 'text'],
    ['seq_id', 'seqId', 'text'],
    ['fetched_at', 'fetchedAt', 'value'],
    ['category', 'category', 'kind'],
  ],
};

export const WEAPON_TABLE: TableDescription<WeaponRecord, WeaponRow> = {
  table: 'weapon_records',
  category: 'weapon',
  columns: [
    ['record_uid', 'recordUid', 'value'],
    ['uid', 'uid', 'value'],
    ['pool_id', 'poolId', 'value'],
    ['pool_name', 'poolName', 'value'],
    ['weapon_id', 'weaponId', 'value'],
    ['weapon_name', 'weaponName', 'value'],
    ['weapon_type', 'weaponType', 'value'],
    ['rarity', 'rarity', 'value'],
    ['is_new', 'isNew', 'flag'],
    ['gacha_ts', 'gachaTs', 'text'],
    ['seq_id', 'seqId', 'text'],
    ['fetched_at', 'fetchedAt', 'value'],
    ['category', 'category', 'kind'],
  ],
};

// Either table's description, as code that serves both reads it.
interface AnyTable {
  category: RecordCategory;
  columns: readonly (readonly [column: string, field: string, type: FieldType])[];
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

/** A column read as its record field holds it (see FieldType), row by row. */
export interface FieldReader<V> {
  get(r: number): V;
}

class ValueField {
  constructor(private readonly column: SqlColumn) {}
  get(r: number): SqlColumnCell {
    return this.column.value(r);
  }
}

class FlagField {
  constructor(private readonly column: SqlColumn) {}
  get(r: number): boolean {
    return this.column.value(r) === 1;
  }
}

class TextField {
  constructor(private readonly column: SqlColumn) {}
  get(r: number): string {
    return String(this.column.value(r));
  }
}

class KindField {
  constructor(private readonly category: RecordCategory) {}
  get(): RecordCategory {
    return this.category;
  }
}

// Each record field of the table, read from its column of a select's answer.
function readersOf(table: AnyTable, answer: SqlTable): Record<string, FieldReader<unknown>> {
  const readers: Record<string, FieldReader<unknown>> = {};
  for (const [column, field, type] of table.columns) {
    const values = answer.column(column);
    readers[field] =
      type === 'flag' ? new FlagField(values) : type === 'text' ? new TextField(values) : type === 'kind' ? new KindField(table.category) : new ValueField(values);
  }
  return readers;
}

/**
 * The table's record fields, each read from its column of a select's answer. A column the answer
 * lacks reads as absent, as in a row object without it.
 */
export function fieldReaders<Rec extends { category: RecordCategory }, Row>(
  table: TableDescription<Rec, Row>,
  answer: SqlTable,
): { [F in keyof Rec]: FieldReader<Rec[F]> } {
  return readersOf(table, answer) as { [F in keyof Rec]: FieldReader<Rec[F]> };
}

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
  const readers = readersOf(table, answer);
  const fields = order.map(([, field]) => readers[field]);
  const names = order.map(([, field]) => field);
  for (let r = from; r < to; r++) {
    const record: Record<string, unknown> = {};
    for (let f = 0; f < fields.length; f++) record[names[f]] = fields[f].get(r);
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

/** A sequence id as the newest-first order reads it: NaN where it is blank or no number. */
export function seqNumber(seqId: unknown): number {
  if (typeof seqId === 'number') return seqId;
  const text = String(seqId ?? '').trim();
  return text === '' ? Number.NaN : Number(text);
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
  const { uid, recordUid, fetchedAt, poolId, poolName, rarity, isNew, gachaTs, seqId, charId, charName, isFree } = fieldReaders(GACHA_TABLE, answer);
  for (let r = from; r < to; r++) {
    const name = charName.get(r);
    out.push({
      uid: uid.get(r),
      recordUid: recordUid.get(r),
      fetchedAt: fetchedAt.get(r),
      category: 'character',
      poolId: poolId.get(r),
      poolName: poolName.get(r),
      rarity: rarity.get(r),
      isNew: isNew.get(r),
      gachaTs: gachaTs.get(r),
      seqId: seqId.get(r),
      charId: charId.get(r),
      charName: name,
      isFree: isFree.get(r),
      itemName: name,
    });
  }
  return out;
}

/** Weapon records of rows [from, to) of the answer, appended to `out`. */
export function weaponColumnsToUnified(answer: SqlTable, out: UnifiedWeaponRecord[] = [], from = 0, to = answer.rows): UnifiedWeaponRecord[] {
  const { uid, recordUid, fetchedAt, poolId, poolName, rarity, isNew, gachaTs, seqId, weaponId, weaponName, weaponType } = fieldReaders(WEAPON_TABLE, answer);
  for (let r = from; r < to; r++) {
    const name = weaponName.get(r);
    out.push({
      uid: uid.get(r),
      recordUid: recordUid.get(r),
      fetchedAt: fetchedAt.get(r),
      category: 'weapon',
      poolId: poolId.get(r),
      poolName: poolName.get(r),
      rarity: rarity.get(r),
      isNew: isNew.get(r),
      gachaTs: gachaTs.get(r),
      seqId: seqId.get(r),
      weaponId: weaponId.get(r),
      weaponName: name,
      weaponType: weaponType.get(r),
      itemName: name,
    });
  }
  return out;
}
