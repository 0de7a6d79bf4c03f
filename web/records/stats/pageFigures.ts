// The one computation behind the statistics and records pages: every figure they show, from one
// account's records, made once per change of the records (in the statistics worker when it runs).
import { sortRecordsNewestFirst } from '../../store/recordShapes';
import type { UnifiedCharRecord, UnifiedRecord, UnifiedWeaponRecord } from '../../store/types';
import { fixedPoolFigures, type FixedPoolFigures } from '../views/fixedPool';
import {
  CATEGORY_FILTERS,
  computeConsumption,
  computePoolData,
  computePoolOverview,
  filterRecords,
  recentSixStars,
  sharedLimitedPity,
  tabCounts,
  type CategoryFilter,
  type Consumption,
  type PoolData,
  type PoolOverview,
  type PoolTab,
} from '../views/overview';
import { orderNewestFirst } from './order';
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

export function orderForPages(chars: readonly UnifiedCharRecord[], weapons: readonly UnifiedWeaponRecord[]): PageOrder {
  const both: UnifiedRecord[] = [...chars, ...weapons];
  const all = orderNewestFirst(both);
  const blankSeq = both.some((r) => String(r.seqId ?? '').trim() === '');
  return { all, listed: blankSeq ? sortRecordsNewestFirst(both) : all };
}

export async function computePageFigures(all: readonly UnifiedRecord[]): Promise<PageFigures> {
  const poolData = await computePoolData(all);
  const byFilter = {} as Record<CategoryFilter, FilterFigures>;
  for (const filter of CATEGORY_FILTERS) {
    const filtered = filterRecords(all, filter);
    byFilter[filter] = { stats: calculateUnifiedStats(filtered), recent: recentSixStars(filtered) };
  }
  return {
    byFilter,
    consumption: computeConsumption(all),
    sharedPity: sharedLimitedPity(all),
    poolData,
    overview: computePoolOverview(all, poolData),
    tabCounts: tabCounts(poolData),
    fixed: { standard: fixedPoolFigures(poolData.standard, true), beginner: fixedPoolFigures(poolData.beginner, false) },
  };
}
