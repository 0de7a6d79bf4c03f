// A generated pull history of one account over every pool type. It takes the page's own road: rows
// as the host's SQL answer delivers them (parsed JSON, newest first), mapped to records and then to
// the unified view by the store's functions.
import {
  charRecordToUnified,
  gachaRecordToRow,
  gachaRowToRecord,
  weaponRecordToRow,
  weaponRecordToUnified,
  weaponRowToRecord,
} from '../../web/store/records';
import type { GachaRecord, GachaRow, UnifiedRecord, WeaponRecord, WeaponRow } from '../../web/store/types';

function random(seed: number): () => number {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

interface PoolPlan {
  poolId: string;
  poolName: string;
  weapon?: boolean;
  share: number;
  up?: string;
  free?: boolean;
}

// Limited banners with and without a definition, standard, beginner, standing and banner-linked
// weapon pools.
const POOLS: PoolPlan[] = [
  { poolId: 'special_1_0_1', poolName: '熔火灼痕', share: 0.12, up: '莱万汀', free: true },
  { poolId: 'special_1_0_3', poolName: '轻飘飘的信使', share: 0.12, up: '洁尔佩塔', free: true },
  { poolId: 'special_1_0_5', poolName: '未收录的寻访', share: 0.1, free: true },
  { poolId: 'special_1_1_1', poolName: '又一期寻访', share: 0.1, free: true },
  { poolId: 'standard_1', poolName: '常驻寻访', share: 0.16 },
  { poolId: 'beginner_1', poolName: '新手寻访', share: 0.004 },
  { poolId: 'weponbox_1_0_1', poolName: '熔铸申领', weapon: true, share: 0.1, up: '熔铸火焰' },
  { poolId: 'weponbox_1_0_3', poolName: '迅行申领', weapon: true, share: 0.08, up: '使命必达' },
  { poolId: 'weaponbox_constant_1', poolName: '坚冰申领', weapon: true, share: 0.06, up: '赫拉芬格' },
  { poolId: 'weaponbox_constant_2', poolName: '星声申领', weapon: true, share: 0.06, up: '沧溟星梦' },
  { poolId: 'weaponbox_constant_3', poolName: '远途申领', weapon: true, share: 0.04, up: '不知归' },
  { poolId: 'weaponbox_constant_4', poolName: '崇山申领', weapon: true, share: 0.03, up: '负山' },
  { poolId: 'weaponbox_constant_5', poolName: '雷鸣申领', weapon: true, share: 0.026, up: '大雷斑' },
];

// The database's order: gacha_ts, then seq_id, both compared as text, descending.
function databaseOrder<T extends { gacha_ts: string; seq_id: string }>(rows: T[]): T[] {
  const desc = (a: string, b: string) => (a < b ? 1 : a > b ? -1 : 0);
  return rows.sort((a, b) => desc(a.gacha_ts, b.gacha_ts) || desc(a.seq_id, b.seq_id));
}

/** About `n` pulls in ten-pulls: character records (newest first) followed by weapon records. */
export function generateHistory(n: number): UnifiedRecord[] {
  const rand = random(n);
  const uid = '1:10001';
  const chars: GachaRow[] = [];
  const weapons: WeaponRow[] = [];
  let seconds = 1_700_000_000;
  let seq = 1;
  for (const pool of POOLS) {
    const pulls = Math.round(n * pool.share);
    let since6 = 0;
    let since5 = 0;
    for (let done = 0; done < pulls; done += 10) {
      seconds += 30 + Math.floor(rand() * 3600);
      const isFree = pool.free === true && done === 20;
      for (let i = 0; i < 10 && done + i < pulls; i++) {
        since6++;
        since5++;
        let rarity = 4;
        if (since6 >= 80 || rand() < 0.008 + Math.max(0, since6 - 65) * 0.05) rarity = 6;
        else if (since5 >= 10 || rand() < 0.08) rarity = 5;
        else if (!pool.weapon && rand() < 0.3) rarity = 3;
        if (rarity === 6) since6 = 0;
        if (rarity >= 5) since5 = 0;
        const name = rarity === 6 && pool.up && rand() < 0.5 ? pool.up : `item-${rarity}-${seq % 17}`;
        const seqId = String(seq++);
        const common = {
          uid,
          fetchedAt: 1_800_000_000_000,
          poolId: pool.poolId,
          poolName: pool.poolName,
          rarity,
          isNew: false,
          gachaTs: String(seconds),
          seqId,
        };
        if (pool.weapon) {
          const record: WeaponRecord = {
            ...common,
            recordUid: `${uid}_weapon_${seqId}`,
            category: 'weapon',
            weaponId: `wpn_${name}`,
            weaponName: name,
            weaponType: '1',
          };
          weapons.push(weaponRecordToRow(record));
        } else {
          const record: GachaRecord = {
            ...common,
            recordUid: `${uid}_char_${seqId}`,
            category: 'character',
            charId: `chr_${name}`,
            charName: name,
            isFree,
          };
          chars.push(gachaRecordToRow(record));
        }
      }
    }
  }
  // What the host's select answers arrive as: freshly parsed JSON.
  const charRows: GachaRow[] = JSON.parse(JSON.stringify(databaseOrder(chars)));
  const weaponRows: WeaponRow[] = JSON.parse(JSON.stringify(databaseOrder(weapons)));
  return [
    ...charRows.map((row) => charRecordToUnified(gachaRowToRecord(row))),
    ...weaponRows.map((row) => weaponRecordToUnified(weaponRowToRecord(row))),
  ];
}
