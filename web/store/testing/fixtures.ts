// Small records shared by the store's tests.
import type { GachaRecord, WeaponRecord } from '../types';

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
