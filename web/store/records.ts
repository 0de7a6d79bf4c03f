// Pull records: record uids, the mapping between models and rows, the unified view and the
// repository operations.
import type {
  GachaRecord,
  GachaRow,
  UnifiedCharRecord,
  UnifiedWeaponRecord,
  WeaponRecord,
  WeaponRow,
} from './types';

type WithSeqId = { seqId: string | number };

export function generateCharRecordUid(uid: string, record: WithSeqId): string {
  return `${uid}_char_${record.seqId}`;
}

export function generateWeaponRecordUid(uid: string, record: WithSeqId): string {
  return `${uid}_weapon_${record.seqId}`;
}

/** The lower-cased pool id up to its first "_": "special_1_0_1" → "special". */
export function getPoolTypePrefix(poolId: string | null | undefined): string {
  if (!poolId) return '';
  const lower = poolId.toLowerCase();
  const cut = lower.indexOf('_');
  return cut < 0 ? lower : lower.slice(0, cut);
}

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
