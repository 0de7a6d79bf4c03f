// The record models' shapes: the unified view, the mapping between models and rows, the pool-id
// prefix and the newest-first order. Pure functions, free of the database, so that a worker can
// use them too.
import { toTimestampMs } from './dates';
import type { SqlCell, SqlIndexedColumns } from '../host/sql';
import type { GachaRecord, GachaRow, UnifiedCharRecord, UnifiedWeaponRecord, WeaponRecord, WeaponRow } from './types';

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

export function gachaRecordToRow(record: GachaRecord): GachaRow {
  return {
    record_uid: record.recordUid,
    uid: record.uid,
    pool_id: record.poolId,
    pool_name: record.poolName,
    char_id: record.charId,
    char_name: record.charName,
    rarity: record.rarity,
    is_new: record.isNew === true ? 1 : 0,
    is_free: record.isFree === true ? 1 : 0,
    gacha_ts: record.gachaTs,
    seq_id: record.seqId,
    fetched_at: record.fetchedAt,
    category: 'character',
  };
}

export function weaponRecordToRow(record: WeaponRecord): WeaponRow {
  return {
    record_uid: record.recordUid,
    uid: record.uid,
    pool_id: record.poolId,
    pool_name: record.poolName,
    weapon_id: record.weaponId,
    weapon_name: record.weaponName,
    weapon_type: record.weaponType,
    rarity: record.rarity,
    is_new: record.isNew === true ? 1 : 0,
    gacha_ts: record.gachaTs,
    seq_id: record.seqId,
    fetched_at: record.fetchedAt,
    category: 'weapon',
  };
}

export function gachaRowToRecord(row: GachaRow): GachaRecord {
  return {
    uid: row.uid,
    recordUid: row.record_uid,
    fetchedAt: row.fetched_at,
    category: 'character',
    poolId: row.pool_id,
    poolName: row.pool_name,
    charId: row.char_id,
    charName: row.char_name,
    rarity: row.rarity,
    isNew: row.is_new === 1,
    isFree: row.is_free === 1,
    gachaTs: String(row.gacha_ts),
    seqId: String(row.seq_id),
  };
}

export function weaponRowToRecord(row: WeaponRow): WeaponRecord {
  return {
    uid: row.uid,
    recordUid: row.record_uid,
    fetchedAt: row.fetched_at,
    category: 'weapon',
    poolId: row.pool_id,
    poolName: row.pool_name,
    weaponId: row.weapon_id,
    weaponName: row.weapon_name,
    weaponType: row.weapon_type,
    rarity: row.rarity,
    isNew: row.is_new === 1,
    gachaTs: String(row.gacha_ts),
    seqId: String(row.seq_id),
  };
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


// From a select's columns straight to the unified view, one object per record: the same values
// as charRecordToUnified(gachaRowToRecord(row)) gives for each row object.

interface Column {
  values: readonly SqlCell[] | readonly undefined[];
  index: Uint32Array | null;
}

const cell = ({ values, index }: Column, r: number) => (index ? values[index[r]] : values[r]);

// Of two columns of one name the later one counts, as in a row object; a missing one reads as
// absent.
export function columnNamed(cols: SqlIndexedColumns, name: string): Column {
  const at = cols.names.lastIndexOf(name);
  return at < 0 ? { values: [undefined], index: new Uint32Array(cols.rows) } : { values: cols.columns[at], index: cols.index[at] };
}

/** Character records of rows [from, to) of the columns, appended to `out`. */
export function gachaColumnsToUnified(cols: SqlIndexedColumns, out: UnifiedCharRecord[] = [], from = 0, to = cols.rows): UnifiedCharRecord[] {
  const [recordUid, uid, poolId, poolName, charId, charName, rarity, isNew, isFree, gachaTs, seqId, fetchedAt] = [
    'record_uid', 'uid', 'pool_id', 'pool_name', 'char_id', 'char_name', 'rarity', 'is_new', 'is_free', 'gacha_ts', 'seq_id', 'fetched_at',
  ].map((name) => columnNamed(cols, name));
  for (let r = from; r < to; r++) {
    const name = cell(charName, r) as string;
    out.push({
      uid: cell(uid, r) as string,
      recordUid: cell(recordUid, r) as string,
      fetchedAt: cell(fetchedAt, r) as number,
      category: 'character',
      poolId: cell(poolId, r) as string,
      poolName: cell(poolName, r) as string,
      rarity: cell(rarity, r) as number,
      isNew: cell(isNew, r) === 1,
      gachaTs: String(cell(gachaTs, r)),
      seqId: String(cell(seqId, r)),
      charId: cell(charId, r) as string,
      charName: name,
      isFree: cell(isFree, r) === 1,
      itemName: name,
    });
  }
  return out;
}

/** Weapon records of rows [from, to) of the columns, appended to `out`. */
export function weaponColumnsToUnified(cols: SqlIndexedColumns, out: UnifiedWeaponRecord[] = [], from = 0, to = cols.rows): UnifiedWeaponRecord[] {
  const [recordUid, uid, poolId, poolName, weaponId, weaponName, weaponType, rarity, isNew, gachaTs, seqId, fetchedAt] = [
    'record_uid', 'uid', 'pool_id', 'pool_name', 'weapon_id', 'weapon_name', 'weapon_type', 'rarity', 'is_new', 'gacha_ts', 'seq_id', 'fetched_at',
  ].map((name) => columnNamed(cols, name));
  for (let r = from; r < to; r++) {
    const name = cell(weaponName, r) as string;
    out.push({
      uid: cell(uid, r) as string,
      recordUid: cell(recordUid, r) as string,
      fetchedAt: cell(fetchedAt, r) as number,
      category: 'weapon',
      poolId: cell(poolId, r) as string,
      poolName: cell(poolName, r) as string,
      rarity: cell(rarity, r) as number,
      isNew: cell(isNew, r) === 1,
      gachaTs: String(cell(gachaTs, r)),
      seqId: String(cell(seqId, r)),
      weaponId: cell(weaponId, r) as string,
      weaponName: name,
      weaponType: cell(weaponType, r) as string,
      itemName: name,
    });
  }
  return out;
}
