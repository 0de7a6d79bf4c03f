// The figures of the standard and beginner pool panel, apart from the panel so that the page's
// computation (off the page's thread) can make them too.
import type { UnifiedRecord } from '../../store/types';
import { orderPulls } from './order';
import { buildPitySegments, computeArmoryQuota } from './pity';
import type { PullSegment } from './types';

const SELECTOR_EVERY = 300;

/** Over records in pull order: those from the newest backwards before the first 5★ or 6★, free ones included. */
export function fiveStarPityOf(ordered: readonly UnifiedRecord[]): number {
  let count = 0;
  for (let i = ordered.length - 1; i >= 0 && ordered[i].rarity < 5; i--) count++;
  return count;
}

/** The one-time 300-pull selector: claims made and pulls still missing for the next one. */
export function selectorProgress(n: number): { times: number; rest: number; progress: number } {
  const progress = n % SELECTOR_EVERY;
  return { times: Math.floor(n / SELECTOR_EVERY), rest: progress === 0 ? 0 : SELECTOR_EVERY - progress, progress };
}

export const SELECTOR_PULLS = SELECTOR_EVERY;

/** What needs no order of the pulls: the counts, the quota and the selector. */
export interface FixedPoolCounts {
  n: number;
  six: number;
  five: number;
  quota: number;
  times: number;
  rest: number;
  progress: number;
}

/** And what does: the runs, newest first, and the 5★ pity. */
export interface FixedPoolFigures extends FixedPoolCounts {
  segments: PullSegment[];
  fivePity: number;
}

export function fixedPoolCounts(records: readonly UnifiedRecord[], isStandardPool: boolean): FixedPoolCounts {
  let six = 0;
  let five = 0;
  for (const r of records) {
    if (r.rarity === 6) six++;
    else if (r.rarity === 5) five++;
  }
  return { n: records.length, six, five, quota: isStandardPool ? computeArmoryQuota(records) : 0, ...selectorProgress(records.length) };
}

/** All of the panel's figures. */
export function fixedPoolFigures(records: readonly UnifiedRecord[], isStandardPool: boolean): FixedPoolFigures {
  return {
    ...fixedPoolCounts(records, isStandardPool),
    segments: buildPitySegments(records, null),
    fivePity: fiveStarPityOf(orderPulls(records)),
  };
}
