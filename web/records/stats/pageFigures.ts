// The one computation behind the statistics and records pages: every figure they show, from one
// account's records, made once per change of the records (in the statistics worker when it runs).
import { newestFirstOrder } from '../../store/recordShapes';
import type { GachaRecord, UnifiedCharRecord, UnifiedRecord, UnifiedWeaponRecord, WeaponRecord } from '../../store/types';
import { fixedPoolFigures, type FixedPoolFigures } from './fixedPool';
import { newestFirstPositions, pullOrder, readPulls, recordsAt } from './order';
import { PITY_FIELDS, pityAt } from './pity';
import { limitedRecords } from './pools';
import {
  CATEGORY_FILTERS,
  computeConsumption,
  computePoolData,
  computePoolOverview,
  filterRecords,
  recentSixStars,
  sharedLimitedPity,
  tabCounts,
  toAllRecords,
  unifiedRecords,
  type CategoryFilter,
  type Consumption,
  type PoolData,
  type PoolOverview,
  type PoolTab,
} from './overview';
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

// The records page reads a blank sequence id as no number, where the statistics read it as 0.
const blankSeqId = (r: UnifiedRecord) => String(r.seqId ?? '').trim() === '';

export function orderPositionsForPages(both: readonly UnifiedRecord[]): PageOrderPositions {
  return { all: newestFirstPositions(both), listed: both.some(blankSeqId) ? newestFirstOrder(both) : null };
}

/** Both pages' lists of these records; records already in the unified view stay the very same objects. */
export function orderForPages(
  chars: readonly (GachaRecord | UnifiedCharRecord)[],
  weapons: readonly (WeaponRecord | UnifiedWeaponRecord)[],
): PageOrder {
  const all = toAllRecords(chars, weapons);
  if (!all.some(blankSeqId)) return { all, listed: all };
  const both = unifiedRecords(chars, weapons);
  return { all, listed: newestFirstOrder(both).map((i) => both[i]) };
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

// With every sequence id a number the engine's pull order is consistent (a record without one
// ties with all of its time, and such ties need not agree with each other): the order of all
// limited records read without the free ones is then the order of the non-free ones.
function seqIdsAreNumbers(all: readonly UnifiedRecord[]): boolean {
  return all.every((r) => {
    const text = String(r.seqId ?? '').trim();
    return text !== '' && Number.isFinite(Number(text));
  });
}

// One pull order of the limited banners serves their tile and, where it may, their shared pity.
function limitedFigures(all: readonly UnifiedRecord[]): { inPullOrder: UnifiedRecord[]; sharedPity: PityStatus } {
  const pulls = readPulls(limitedRecords(all), PITY_FIELDS);
  const order = pullOrder(pulls);
  // Free pulls leave the counters alone, so the limited pull order gives the non-free pity.
  return { inPullOrder: recordsAt(pulls, order), sharedPity: seqIdsAreNumbers(all) ? pityAt(pulls, order) : sharedLimitedPity(all) };
}

export async function computePageFigures(all: readonly UnifiedRecord[]): Promise<PageFigures> {
  const poolData = await computePoolData(all);
  const limited = limitedFigures(all);
  return {
    byFilter: filterFigures(all),
    consumption: computeConsumption(all, poolData.weapon),
    sharedPity: limited.sharedPity,
    poolData,
    overview: computePoolOverview(all, poolData, limited.inPullOrder),
    tabCounts: tabCounts(poolData),
    fixed: { standard: fixedPoolFigures(poolData.standard, true), beginner: fixedPoolFigures(poolData.beginner, false) },
  };
}
