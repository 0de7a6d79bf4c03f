// The statistics page's own figures: record order and filter, consumption, pool data and the
// pool-kind overview, made from the engine's.
import { charRecordToUnified, weaponRecordToUnified } from '../../store/recordShapes';
import type { GachaRecord, UnifiedCharRecord, UnifiedRecord, UnifiedWeaponRecord, WeaponRecord } from '../../store/types';
import { orderNewestFirst, orderPulls } from './order';
import { computePityStatus } from './pity';
import { isUpItem, preloadPoolConfigs } from './poolConfig';
import { limitedRecords, poolKinds } from './pools';
import { summarizeCharPools, summarizeWeaponPools } from './summaries';
import type { PityStatus, PoolConfig, PoolSummary, WeaponPoolSummary } from './types';
import { groupWeaponSessions } from './weapon';

export const CHARACTER_PULL_COST = 500;
export const WEAPON_CLAIM_COST = 1980;

export type CategoryFilter = 'all' | 'character' | 'weapon';
export const CATEGORY_FILTERS: readonly CategoryFilter[] = ['all', 'character', 'weapon'];

export type PoolTab = 'special' | 'weapon' | 'standard' | 'beginner';
export const POOL_TABS: readonly PoolTab[] = ['special', 'weapon', 'standard', 'beginner'];

// Records read through the store are in the unified view already, and stay the very same objects.
const unifiedChar = (r: GachaRecord | UnifiedCharRecord): UnifiedCharRecord => ('itemName' in r ? r : charRecordToUnified(r));
const unifiedWeapon = (r: WeaponRecord | UnifiedWeaponRecord): UnifiedWeaponRecord => ('itemName' in r ? r : weaponRecordToUnified(r));

/** Characters then weapons in the unified view, in the given order. */
export function unifiedRecords(
  chars: readonly (GachaRecord | UnifiedCharRecord)[],
  weapons: readonly (WeaponRecord | UnifiedWeaponRecord)[],
): UnifiedRecord[] {
  const both = new Array<UnifiedRecord>(chars.length + weapons.length);
  for (let i = 0; i < chars.length; i++) both[i] = unifiedChar(chars[i]);
  for (let i = 0; i < weapons.length; i++) both[chars.length + i] = unifiedWeapon(weapons[i]);
  return both;
}

/** Characters then weapons, newest first: time, then the larger sequence id; other ties keep their places. */
export function toAllRecords(
  chars: readonly (GachaRecord | UnifiedCharRecord)[],
  weapons: readonly (WeaponRecord | UnifiedWeaponRecord)[],
): UnifiedRecord[] {
  return orderNewestFirst(unifiedRecords(chars, weapons));
}

export function filterRecords(all: readonly UnifiedRecord[], filter: CategoryFilter): UnifiedRecord[] {
  return filter === 'all' ? [...all] : all.filter((r) => r.category === filter);
}

export interface Consumption {
  characterCost: number;
  weaponCost: number;
}

/**
 * Over all records whatever the filter: non-free character pulls and weapon claims of every pool.
 * `weaponPools`, the weapon summaries of these records when at hand, give their claims, which are
 * cut the same way.
 */
export function computeConsumption(all: readonly UnifiedRecord[], weaponPools?: readonly WeaponPoolSummary[]): Consumption {
  let paidPulls = 0;
  const byPool = new Map<string, UnifiedRecord[]>();
  for (const r of all) {
    if (r.category === 'character') {
      if (!r.isFree) paidPulls++;
    } else if (!weaponPools) {
      const group = byPool.get(r.poolId);
      if (group) group.push(r);
      else byPool.set(r.poolId, [r]);
    }
  }
  let claims = 0;
  if (weaponPools) for (const pool of weaponPools) claims += pool.sessions.length;
  else for (const group of byPool.values()) claims += groupWeaponSessions(group).length;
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
