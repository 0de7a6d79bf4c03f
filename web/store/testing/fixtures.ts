// Small records shared by the store's tests.
import type { GachaRecord, GachaRow, WeaponRecord, WeaponRow } from '../types';

export const charRecord: GachaRecord = {
  uid: '1:777',
  recordUid: '1:777_char_100',
  fetchedAt: 1_700_000_100_000,
  category: 'character',
  poolId: 'special_1_0_1',
  poolName: 'Pool, "A"',
  charId: 'c1',
  charName: 'Ash',
  rarity: 6,
  isNew: true,
  isFree: false,
  gachaTs: '1700000000000',
  seqId: '100',
};

export const weaponRecord: WeaponRecord = {
  uid: '1:777',
  recordUid: '1:777_weapon_7',
  fetchedAt: 1_700_000_100_000,
  category: 'weapon',
  poolId: 'weponbox_1_0_1',
  poolName: 'Arsenal',
  weaponId: 'w1',
  weaponName: 'Edge',
  weaponType: 'sword',
  rarity: 5,
  isNew: false,
  gachaTs: '1700000000000',
  seqId: '7',
};

/** A character row of account `uid` with sequence id `seq`, canonical record uid unless given. */
export function gachaRow(uid: string, seq: string, extra: Partial<GachaRow> = {}): GachaRow {
  return {
    record_uid: `${uid}_char_${seq}`,
    uid,
    pool_id: 'special_1_0_1',
    pool_name: 'Special',
    char_id: `c${seq}`,
    char_name: `Char ${seq}`,
    rarity: 4,
    is_new: 0,
    is_free: 0,
    gacha_ts: '1700000000000',
    seq_id: seq,
    fetched_at: 1_700_000_100_000,
    category: 'character',
    ...extra,
  };
}

export function weaponRow(uid: string, seq: string, extra: Partial<WeaponRow> = {}): WeaponRow {
  return {
    record_uid: `${uid}_weapon_${seq}`,
    uid,
    pool_id: 'weponbox_1_0_1',
    pool_name: 'Arsenal',
    weapon_id: `w${seq}`,
    weapon_name: `Weapon ${seq}`,
    weapon_type: 'sword',
    rarity: 4,
    is_new: 0,
    gacha_ts: '1700000000000',
    seq_id: seq,
    fetched_at: 1_700_000_100_000,
    category: 'weapon',
    ...extra,
  };
}
