// The fixed data set behind the export golden files.
import type { GachaRecord, GameAccount, WeaponRecord } from '../types';

export const EXPORTED_AT = 1_718_000_000_000;

export const goldenAccounts: GameAccount[] = [
  {
    uid: '1:777',
    hgUid: '123456',
    provider: 'hypergryph',
    channelName: '官服 · 一区',
    roles: [{ serverId: '1', roleId: '777', serverName: '一区', nickName: '旅人', level: 42 }],
    addedAt: 1_717_000_000_000,
  },
  {
    uid: 'gryphline@2:678',
    hgUid: '999',
    provider: 'gryphline',
    channelName: 'Global',
    roles: [{ serverId: '2', roleId: '678', serverName: 'Asia', nickName: 'Wanderer', level: 7 }],
    addedAt: 1_717_500_000_000,
  },
  { uid: '555', provider: 'hypergryph', channelName: 'bare', roles: [], addedAt: 1_716_000_000_000 },
];

const char = (uid: string, seqId: string, gachaTs: string, extra: Partial<GachaRecord> = {}): GachaRecord => ({
  uid,
  recordUid: `${uid}_char_${seqId}`,
  fetchedAt: 1_717_600_000_000,
  category: 'character',
  poolId: 'special_1_0_1',
  poolName: '限定寻访',
  charId: 'chr_0001',
  charName: '艾希',
  rarity: 4,
  isNew: false,
  isFree: false,
  gachaTs,
  seqId,
  ...extra,
});

const weapon = (uid: string, seqId: string, gachaTs: string, extra: Partial<WeaponRecord> = {}): WeaponRecord => ({
  uid,
  recordUid: `${uid}_weapon_${seqId}`,
  fetchedAt: 1_717_600_000_000,
  category: 'weapon',
  poolId: 'weponbox_1_0_1',
  poolName: 'Arsenal',
  weaponId: 'wpn_0001',
  weaponName: 'Edge',
  weaponType: 'sword',
  rarity: 5,
  isNew: true,
  gachaTs,
  seqId,
  ...extra,
});

export const goldenCharRecords: GachaRecord[] = [
  char('1:777', '101', '1717000000000', { rarity: 6, isNew: true, charName: '夜莺 "Nightingale"', charId: 'chr_0006' }),
  char('1:777', '100', '1717000000000', { poolName: 'Pool, with comma' }),
  char('1:777', '99', '1717000000000', { isFree: true, poolName: 'He said "go"' }),
  char('1:777', '12', '2024-05-01 12:00:00', { poolId: 'standard_1', poolName: '常驻寻访' }),
  char('gryphline@2:678', '5', '1716000000', { poolId: 'beginner_1', poolName: 'Beginner' }),
];

export const goldenWeaponRecords: WeaponRecord[] = [
  weapon('1:777', '100', '1717000000000'),
  weapon('1:777', '7', '1716500000000', { poolId: 'weaponbox_constant_1', weaponType: 'lance, heavy' }),
  weapon('555', '1', '1716000000000', { isNew: false, weaponName: 'Bare' }),
];
