// The one computation behind the statistics and records pages: every figure they show, from one
// account's records, made once per change of the records (in the statistics worker when it runs).
import { newestFirstOrder } from '../../store/recordShapes';
import type { UnifiedCharRecord, UnifiedRecord, UnifiedWeaponRecord } from '../../store/types';
import { fixedPoolFigures, type FixedPoolFigures } from '../views/fixedPool';
import {
  CATEGORY_FILTERS,
  CHARACTER_PULL_COST,
  computePoolData,
  computePoolOverview,
  filterRecords,
  limitedRecords,
  recentSixStars,
  sharedLimitedPity,
  tabCounts,
  WEAPON_CLAIM_COST,
  type CategoryFilter,
  type Consumption,
  type PoolData,
  type PoolOverview,
  type PoolTab,
} from '../views/overview';
import { newestFirstPositions, orderPulls } from './order';
import { pityOfOrdered } from './pity';
import type { PityStatus, UnifiedStats } from './types';
import { calculateUnifiedStats } from './unified';

/** Both pages' newest-first lists of all records, characters before weapons where the order leaves them. */
export interface PageOrder {
  /** The statistics page's. */
  all: UnifiedRecord[];
  /** The records page's: the same list unless some sequence id is blank, which it reads as no number. */
  listed: UnifiedRecord[];
}

export interface FilterFigures {
  stats: UnifiedStats;
  recent: UnifiedRecord[];
}

export interface PageFigures {
  byFilter: Record<CategoryFilter, FilterFigures>;
  consumption: Consumption;
  sharedPity: PityStatus;
  poolData: PoolData;
  overview: PoolOverview;
  tabCounts: Record<PoolTab, number>;
  fixed: { standard: FixedPoolFigures; beginner: FixedPoolFigures };
}

/** PageOrder as positions in the list of the characters followed by the weapons; `listed` null when the same. */
export interface PageOrderPositions {
  all: number[];
  listed: number[] | null;
}

export function orderPositionsForPages(both: readonly UnifiedRecord[]): PageOrderPositions {
  const all = newestFirstPositions(both);
  const blankSeq = both.some((r) => String(r.seqId ?? '').trim() === '');
  return { all, listed: blankSeq ? newestFirstOrder(both) : null };
}

export function orderForPages(chars: readonly UnifiedCharRecord[], weapons: readonly UnifiedWeaponRecord[]): PageOrder {
  const both: UnifiedRecord[] = [...chars, ...weapons];
  const { all, listed } = orderPositionsForPages(both);
  const inOrder = all.map((i) => both[i]);
  return { all: inOrder, listed: listed ? listed.map((i) => both[i]) : inOrder };
}

// With every sequence id a number the engine's pull order is consistent (a record without one
// ties with all of its time, and such ties need not agree with each other): ordering all limited
// records once and reading any part of them in that order is then the same as ordering that part.
function seqIdsAreNumbers(all: readonly UnifiedRecord[]): boolean {
  return all.every((r) => {
    const text = String(r.seqId ?? '').trim();
    return text !== '' && Number.isFinite(Number(text));
  });
}

function filterFigures(all: readonly UnifiedRecord[]): Record<CategoryFilter, FilterFigures> {
  const figures = {} as Record<CategoryFilter, FilterFigures>;
  for (const filter of CATEGORY_FILTERS) {
    // Nothing here changes the list, so "all" reads it without a copy.
    const filtered = filter === 'all' ? all : filterRecords(all, filter);
    figures[filter] = { stats: calculateUnifiedStats(filtered), recent: recentSixStars(filtered) };
  }
  return figures;
}

export async function computePageFigures(all: readonly UnifiedRecord[]): Promise<PageFigures> {
  const poolData = await computePoolData(all);
  const counts = tabCounts(poolData);
  // One pull order of the limited banners serves their shared pity and their tile.
  const limitedInPullOrder = seqIdsAreNumbers(all) ? orderPulls(limitedRecords(all)) : undefined;
  let paidPulls = 0;
  for (const r of all) if (r.category === 'character' && !r.isFree) paidPulls++;
  return {
    byFilter: filterFigures(all),
    // The weapon pools' claims are those of their summaries, cut the same way.
    consumption: { characterCost: paidPulls * CHARACTER_PULL_COST, weaponCost: counts.weapon * WEAPON_CLAIM_COST },
    // Free pulls leave the counters alone, so the limited pull order gives the non-free pity.
    sharedPity: limitedInPullOrder ? pityOfOrdered(limitedInPullOrder) : sharedLimitedPity(all),
    poolData,
    overview: computePoolOverview(all, poolData, limitedInPullOrder),
    tabCounts: counts,
    fixed: { standard: fixedPoolFigures(poolData.standard, true), beginner: fixedPoolFigures(poolData.beginner, false) },
  };
}
