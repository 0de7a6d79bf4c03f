// Seeds a database file for the page benchmarks with the sqlite3 tool: the store's own tables, and
// for each account a history of the asked number of pulls over every pool kind — limited banners
// with and without a shipped definition (each with a free ten-pull), the standard and beginner
// pools, banner-linked and standing weapon pools. Pulls come ten at a time under one pull time,
// the pools taking turns as a player's do, with a 6★ pity of 80 and a 5★ pity of 10. The same
// arguments always give the same database.
import { execFileSync } from 'node:child_process';
import { STORE_SCHEMA } from '../../web/store/db';

interface PoolKind {
  poolId: string;
  poolName: string;
  weapon: boolean;
  /** How often the pool takes the next ten-pull, against the others. */
  weight: number;
  /** The banner's rate-up 6★, half of its 6★. */
  up?: string;
  /** The banner's first ten-pull is free. */
  free?: boolean;
  /** At most this many pulls (the beginner pool). */
  limit?: number;
}

const POOLS: PoolKind[] = [
  { poolId: 'special_1_0_1', poolName: '熔火灼痕', weapon: false, weight: 14, up: '莱万汀', free: true },
  { poolId: 'special_1_0_3', poolName: '轻飘飘的信使', weapon: false, weight: 12, up: '洁尔佩塔', free: true },
  { poolId: 'special_2_0_1', poolName: '远星寻访', weapon: false, weight: 10, up: '远星', free: true },
  { poolId: 'special_2_0_3', poolName: '潮声寻访', weapon: false, weight: 8, free: true },
  { poolId: 'standard_1', poolName: '基础寻访', weapon: false, weight: 16 },
  { poolId: 'beginner_1', poolName: '启程寻访', weapon: false, weight: 4, limit: 40 },
  { poolId: 'weponbox_1_0_1', poolName: '熔铸申领', weapon: true, weight: 10, up: '熔铸火焰' },
  { poolId: 'weponbox_1_0_3', poolName: '迅行申领', weapon: true, weight: 8, up: '使命必达' },
  { poolId: 'weaponbox_constant_1', poolName: '坚冰申领', weapon: true, weight: 5, up: '赫拉芬格' },
  { poolId: 'weaponbox_constant_2', poolName: '星声申领', weapon: true, weight: 5, up: '沧溟星梦' },
  { poolId: 'weaponbox_constant_3', poolName: '远途申领', weapon: true, weight: 4, up: '不知归' },
  { poolId: 'weaponbox_constant_4', poolName: '崇山申领', weapon: true, weight: 2, up: '负山' },
  { poolId: 'weaponbox_constant_5', poolName: '雷鸣申领', weapon: true, weight: 2, up: '大雷斑' },
];

export interface SeedAccountPlan {
  /** Account key ("server:role"). */
  uid: string;
  pulls: number;
  nickName?: string;
}

export interface SeededAccount {
  uid: string;
  chars: number;
  weapons: number;
}

// A small deterministic generator (mulberry32).
function generator(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const text = (value: string) => `'${value.replace(/'/g, "''")}'`;

const CHAR_COLUMNS = '(record_uid, uid, pool_id, pool_name, char_id, char_name, rarity, is_new, is_free, gacha_ts, seq_id, fetched_at, category)';
const WEAPON_COLUMNS = '(record_uid, uid, pool_id, pool_name, weapon_id, weapon_name, weapon_type, rarity, is_new, gacha_ts, seq_id, fetched_at, category)';

// The SQL text that stores one account's history, and its counts.
function accountStatements(plan: SeedAccountPlan, index: number): { sql: string[]; seeded: SeededAccount } {
  const rand = generator(plan.pulls * 31 + index + 7);
  const [serverId, roleId] = plan.uid.split(':');
  const roles = JSON.stringify([{ serverId, roleId, nickName: plan.nickName ?? `旅人${index + 1}`, serverName: 'S1', level: 60 }]);
  const sql = [
    `INSERT OR REPLACE INTO accounts (uid, hg_uid, provider, channel_name, roles, added_at) VALUES ` +
      `(${text(plan.uid)}, ${text('hg-' + (index + 1))}, 'hypergryph', '官服', ${text(roles)}, ${1_700_000_000_000 + index})`,
  ];
  const chars: string[] = [];
  const weapons: string[] = [];
  const state = POOLS.map(() => ({ done: 0, since6: 0, since5: 0 }));
  const totalWeight = POOLS.reduce((n, p) => n + p.weight, 0);
  const fetchedAt = 1_760_000_000_000;
  let at = 1_700_000_000_000;
  let seq = 1_000_000 * (index + 1);
  let made = 0;
  while (made < plan.pulls) {
    let pick = rand() * totalWeight;
    let k = 0;
    while (pick >= POOLS[k].weight && k < POOLS.length - 1) pick -= POOLS[k++].weight;
    const pool = POOLS[k];
    const s = state[k];
    if (pool.limit !== undefined && s.done >= pool.limit) continue;
    at += 60_000 + Math.floor(rand() * 7_200_000);
    const free = pool.free === true && s.done === 0;
    const count = Math.min(10, plan.pulls - made);
    for (let i = 0; i < count; i++) {
      s.since6++;
      s.since5++;
      let rarity = 4;
      if (s.since6 >= 80 || rand() < 0.008 + Math.max(0, s.since6 - 65) * 0.05) rarity = 6;
      else if (s.since5 >= 10 || rand() < 0.08) rarity = 5;
      else if (!pool.weapon && rand() < 0.35) rarity = 3;
      if (rarity === 6) s.since6 = 0;
      if (rarity >= 5) s.since5 = 0;
      const name = rarity === 6 && pool.up && rand() < 0.5 ? pool.up : `${pool.weapon ? '武器' : '干员'}${rarity}-${Math.floor(rand() * 24)}`;
      const seqId = String(seq++);
      const isNew = rand() < 0.05 ? 1 : 0;
      const common = `${text(plan.uid)}, ${text(pool.poolId)}, ${text(pool.poolName)}`;
      if (pool.weapon) {
        weapons.push(
          `(${text(`${plan.uid}_weapon_${seqId}`)}, ${common}, ${text('wpn_' + name)}, ${text(name)}, 'sword', ${rarity}, ${isNew}, ` +
            `'${at}', '${seqId}', ${fetchedAt}, 'weapon')`,
        );
      } else {
        chars.push(
          `(${text(`${plan.uid}_char_${seqId}`)}, ${common}, ${text('chr_' + name)}, ${text(name)}, ${rarity}, ${isNew}, ${free ? 1 : 0}, ` +
            `'${at}', '${seqId}', ${fetchedAt}, 'character')`,
        );
      }
    }
    s.done += count;
    made += count;
  }
  const batches = (table: string, columns: string, rows: string[]) => {
    for (let i = 0; i < rows.length; i += 500) sql.push(`INSERT INTO ${table} ${columns} VALUES ${rows.slice(i, i + 500).join(', ')}`);
  };
  batches('gacha_records', CHAR_COLUMNS, chars);
  batches('weapon_records', WEAPON_COLUMNS, weapons);
  return { sql, seeded: { uid: plan.uid, chars: chars.length, weapons: weapons.length } };
}

/**
 * Writes the store's tables and the accounts' histories into the database file (created when
 * missing) in one transaction, through the sqlite3 tool. Answers each account's counts.
 */
export function seedHistoryDatabase(file: string, accounts: SeedAccountPlan[]): SeededAccount[] {
  const seeded: SeededAccount[] = [];
  const sql = ['PRAGMA journal_mode=WAL', 'BEGIN', ...STORE_SCHEMA];
  accounts.forEach((plan, i) => {
    const one = accountStatements(plan, i);
    sql.push(...one.sql);
    seeded.push(one.seeded);
  });
  sql.push('COMMIT');
  execFileSync('sqlite3', ['-batch', '-bail', file], { input: sql.join(';\n') + ';\n', stdio: ['pipe', 'ignore', 'inherit'], maxBuffer: 1 << 30 });
  return seeded;
}

/** The pool ids a seeded history uses, limited banners first. */
export const SEEDED_POOL_IDS = POOLS.map((p) => p.poolId);
