// The statistics page's own figures: record order and filter, consumption, pool data and the
// pool-kind overview. Everything else comes from the statistics engine.
import { charRecordToUnified, getPoolTypePrefix, weaponRecordToUnified } from '../../store/recordShapes';
import type { GachaRecord, UnifiedRecord, WeaponRecord } from '../../store/types';
import {
  computePityStatus,
  groupWeaponSessions,
  isUpItem,
  orderPulls,
  orderNewestFirst,
  preloadPoolConfigs,
  summarizeCharPools,
  summarizeWeaponPools,
  type PityStatus,
  type PoolConfig,
  type PoolSummary,
  type UnifiedStats,
  type WeaponPoolSummary,
} from '../stats';
import { percentOf } from './format';

export const CHARACTER_PULL_COST = 500;
export const WEAPON_CLAIM_COST = 1980;

export type CategoryFilter = 'all' | 'character' | 'weapon';
export const CATEGORY_FILTERS: readonly CategoryFilter[] = ['all', 'character', 'weapon'];

export type PoolTab = 'special' | 'weapon' | 'standard' | 'beginner';
export const POOL_TABS: readonly PoolTab[] = ['special', 'weapon', 'standard', 'beginner'];

export const POOL_TAB_LABEL_KEYS: Record<PoolTab, string> = {
  special: 'stats.ui.poolTabs.special',
  weapon: 'stats.ui.poolTabs.weapon',
  standard: 'stats.ui.poolTabs.standard',
  beginner: 'stats.ui.poolTabs.beginner',
};

export const POOL_TAB_LABEL_DEFAULTS: Record<PoolTab, string> = {
  special: '限定池',
  weapon: '武器池',
  standard: '常驻池',
  beginner: '新手池',
};

/** Characters then weapons, newest first: time, then the larger sequence id; other ties keep their places. */
export function toAllRecords(chars: readonly GachaRecord[], weapons: readonly WeaponRecord[]): UnifiedRecord[] {
  return orderNewestFirst([...chars.map(charRecordToUnified), ...weapons.map(weaponRecordToUnified)]);
}

export function filterRecords(all: readonly UnifiedRecord[], filter: CategoryFilter): UnifiedRecord[] {
  return filter === 'all' ? [...all] : all.filter((r) => r.category === filter);
}

/** Share in percent with two decimals; "0" when there is nothing to share. */
export function formatShare(count: number, total: number): string {
  return total > 0 ? ((count / total) * 100).toFixed(2) : '0';
}

interface PoolKinds {
  special: UnifiedRecord[];
  standard: UnifiedRecord[];
  beginner: UnifiedRecord[];
  weapon: UnifiedRecord[];
}

// The records of each pool kind, each kind in the given order: one pass, the prefix read once per
// pool id. Kept per list of records, as the page's steps ask about the same list several times.
const kindsOf = new WeakMap<readonly UnifiedRecord[], PoolKinds>();

function poolKinds(all: readonly UnifiedRecord[]): PoolKinds {
  const known = kindsOf.get(all);
  if (known) return known;
  const kinds: PoolKinds = { special: [], standard: [], beginner: [], weapon: [] };
  const prefixes = new Map<string, string>();
  // A pool's records mostly follow each other: the map is asked only when the id changes.
  let lastId: string | undefined;
  let prefix = '';
  for (const r of all) {
    if (r.category === 'weapon') {
      kinds.weapon.push(r);
      continue;
    }
    if (r.category !== 'character') continue;
    if (r.poolId !== lastId || lastId === undefined) {
      lastId = r.poolId;
      let known = prefixes.get(r.poolId);
      if (known === undefined) {
        known = getPoolTypePrefix(r.poolId);
        prefixes.set(r.poolId, known);
      }
      prefix = known;
    }
    if (prefix === 'special' || prefix === 'standard' || prefix === 'beginner') kinds[prefix].push(r);
  }
  kindsOf.set(all, kinds);
  return kinds;
}

export const limitedRecords = (all: readonly UnifiedRecord[]): UnifiedRecord[] => poolKinds(all).special.slice();
export const weaponRecords = (all: readonly UnifiedRecord[]): UnifiedRecord[] => poolKinds(all).weapon.slice();

export interface Consumption {
  characterCost: number;
  weaponCost: number;
}

/** Over all records whatever the filter: non-free character pulls and weapon claims of every pool. */
export function computeConsumption(all: readonly UnifiedRecord[]): Consumption {
  let paidPulls = 0;
  const weaponPools = new Map<string, UnifiedRecord[]>();
  for (const r of all) {
    if (r.category === 'character') {
      if (!r.isFree) paidPulls++;
    } else {
      const group = weaponPools.get(r.poolId);
      if (group) group.push(r);
      else weaponPools.set(r.poolId, [r]);
    }
  }
  let claims = 0;
  for (const group of weaponPools.values()) claims += groupWeaponSessions(group).length;
  return { characterCost: paidPulls * CHARACTER_PULL_COST, weaponCost: claims * WEAPON_CLAIM_COST };
}

/** The pity that runs on across all limited banners. */
export function sharedLimitedPity(all: readonly UnifiedRecord[]): PityStatus {
  return computePityStatus(limitedRecords(all).filter((r) => !r.isFree));
}

export interface PoolData {
  special: PoolSummary[];
  weapon: WeaponPoolSummary[];
  standard: UnifiedRecord[];
  beginner: UnifiedRecord[];
}

export const EMPTY_POOL_DATA: PoolData = { special: [], weapon: [], standard: [], beginner: [] };

export async function computePoolData(all: readonly UnifiedRecord[]): Promise<PoolData> {
  const kinds = poolKinds(all);
  // The summaries take the definitions one pool at a time; they are all asked for at once.
  const ids = new Set<string>();
  for (const r of kinds.special) ids.add(r.poolId);
  for (const r of kinds.weapon) ids.add(r.poolId);
  preloadPoolConfigs(ids);
  const special = await summarizeCharPools(kinds.special);
  const weapon = await summarizeWeaponPools(kinds.weapon);
  return { special, weapon, standard: kinds.standard.slice(), beginner: kinds.beginner.slice() };
}

export function recentSixStars(filtered: readonly UnifiedRecord[]): UnifiedRecord[] {
  return filtered.filter((r) => r.rarity === 6).slice(0, 5);
}

export type RarityCounts = Record<3 | 4 | 5 | 6, number>;

export function countByRarity(records: readonly UnifiedRecord[]): RarityCounts {
  const counts: RarityCounts = { 3: 0, 4: 0, 5: 0, 6: 0 };
  for (const r of records) if (r.rarity === 3 || r.rarity === 4 || r.rarity === 5 || r.rarity === 6) counts[r.rarity]++;
  return counts;
}

const mean = (values: number[]) => (values.length > 0 ? values.reduce((a, b) => a + b, 0) / values.length : undefined);

export interface BannerOverview {
  total: number;
  six: number;
  up: number;
  off: number;
  upAvg: number | undefined;
  counts: RarityCounts;
}

export interface PoolOverview {
  special: BannerOverview;
  weapon: BannerOverview;
  standard: { total: number; six: number; sixAvg: number | undefined; counts: RarityCounts };
}

function limitedOverview(records: UnifiedRecord[], summaries: readonly PoolSummary[], inPullOrder?: readonly UnifiedRecord[]): BannerOverview {
  const configs = new Map<string, PoolConfig | null>(summaries.map((s) => [s.poolId, s.poolConfig]));
  const isUp = (r: UnifiedRecord) => {
    const config = configs.get(r.poolId);
    return config ? isUpItem(r.itemName, config) : false;
  };
  const counts = countByRarity(records);
  const up = records.filter((r) => r.rarity === 6 && isUp(r)).length;
  // One counter across all limited banners; only an UP 6★ ends a stretch.
  const stretches: number[] = [];
  let counter = 0;
  for (const r of inPullOrder ?? orderPulls(records)) {
    if (r.isFree) continue;
    counter++;
    if (r.rarity === 6 && isUp(r)) {
      stretches.push(counter);
      counter = 0;
    }
  }
  return { total: records.length, six: counts[6], up, off: counts[6] - up, upAvg: mean(stretches), counts };
}

function weaponOverview(records: UnifiedRecord[], summaries: readonly WeaponPoolSummary[]): BannerOverview {
  let up = 0;
  let off = 0;
  const stretches: number[] = [];
  for (const summary of summaries) {
    up += summary.status.up6Count;
    off += summary.status.sixStarCount - summary.status.up6Count;
    const upName = summary.poolConfig?.pool?.up6_name;
    if (upName === undefined) continue;
    // The counter starts afresh in every weapon pool.
    let counter = 0;
    for (const claim of summary.sessions) {
      for (const r of claim.records) {
        counter++;
        if (r.rarity === 6 && r.itemName === upName) {
          stretches.push(counter);
          counter = 0;
        }
      }
    }
  }
  const counts = countByRarity(records);
  return { total: records.length, six: counts[6], up, off, upAvg: mean(stretches), counts };
}

/**
 * The three pool-kind tiles, from all records and the pool data (the filter does not apply).
 * `limitedInPullOrder`: the limited records already in the engine's pull order, when at hand.
 */
export function computePoolOverview(all: readonly UnifiedRecord[], poolData: PoolData, limitedInPullOrder?: readonly UnifiedRecord[]): PoolOverview {
  const kinds = poolKinds(all);
  const standard = kinds.standard;
  const standardCounts = countByRarity(standard);
  const six = standardCounts[6];
  return {
    special: limitedOverview(kinds.special, poolData.special, limitedInPullOrder),
    weapon: weaponOverview(kinds.weapon, poolData.weapon),
    standard: { total: standard.length, six, sixAvg: six > 0 ? standard.length / six : undefined, counts: standardCounts },
  };
}

/** After each tab's label: pulls for the limited banners, claims for weapons, records otherwise. */
export function tabCounts(poolData: PoolData): Record<PoolTab, number> {
  return {
    special: poolData.special.reduce((n, s) => n + s.total, 0),
    weapon: poolData.weapon.reduce((n, s) => n + s.status.totalSessions, 0),
    standard: poolData.standard.length,
    beginner: poolData.beginner.length,
  };
}

export function formatAverage(x: number | null | undefined): string {
  return x === null || x === undefined || !Number.isFinite(x) ? '—' : x.toFixed(1);
}

export interface RarityShare {
  rarity: 6 | 5 | 4;
  count: number;
  percentage: number;
}

/** 6★, 5★ and 4★ as shares of the records without the 3★. */
export function rarityDistribution(stats: UnifiedStats): RarityShare[] {
  const base = stats.total - (stats.byRarity[3] ?? 0);
  return ([6, 5, 4] as const).map((rarity) => {
    const count = stats.byRarity[rarity] ?? 0;
    return { rarity, count, percentage: percentOf(count, base) };
  });
}
