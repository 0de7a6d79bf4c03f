import type { UnifiedRecord } from '../../store/types';
import { allPositions, pullOrder, readPulls, type PullFields, type Pulls } from './order';
import { findPoolItemId, isUpItem } from './poolConfig';
import type { FreeSegment, PityStatus, PoolConfig, PullSegment, SpecialMilestones } from './types';

const SIX_STAR_PITY = 80;
const PROB_BOOST_FROM = 65;
const INFO_BOOK_AT = 60;
const TOKEN_EVERY = 240;

const QUOTA_BY_RARITY: Record<number, number> = { 6: 2000, 5: 200, 4: 20 };

/** Counts every record it is given; callers decide whether free pulls belong in. */
export function computeArmoryQuota(records: readonly UnifiedRecord[]): number {
  let quota = 0;
  for (const r of records) quota += QUOTA_BY_RARITY[r.rarity] ?? 0;
  return quota;
}

/** Pity over the records at the given positions, taken in pull order. */
export function pityAt({ rarities, free }: Pulls, order: readonly number[]): PityStatus {
  let to6 = 0;
  let to5 = 0;
  for (let i = 0; i < order.length; i++) {
    const p = order[i];
    if (free[p]) continue;
    to6++;
    to5++;
    if (rarities[p] >= 5) to5 = 0;
    if (rarities[p] === 6) to6 = 0;
  }
  return {
    pityTo6Star: to6,
    pityTo5Star: to5,
    currentStreak: to6,
    isInProbBoostZone: to6 >= PROB_BOOST_FROM,
    isHardPity: to6 >= SIX_STAR_PITY,
  };
}

/** Pity over records already in pull order. */
export function pityOfOrdered(ordered: readonly UnifiedRecord[]): PityStatus {
  return pityAt(readPulls(ordered, { rarity: true, free: true }), allPositions(ordered.length));
}

const PITY_FIELDS: PullFields = { order: true, rarity: true, free: true };

export function computePityStatus(records: readonly UnifiedRecord[]): PityStatus {
  const pulls = readPulls(records, PITY_FIELDS);
  return pityAt(pulls, pullOrder(pulls));
}

/** What the figures in the caller's order need, gathered in one pass over a pool's records. */
export interface PoolTally {
  sixStarCount: number;
  fiveStarCount: number;
  freeCount: number;
  /** The last free 6★ in the caller's order. */
  freeSixStar?: UnifiedRecord;
  nonFreePulls: number;
  nonFreeQuota: number;
  /** A non-free 6★ is UP. */
  nonFreeUp6: boolean;
}

/** Tally of the records at the given positions, in the caller's order. */
export function tallyAt(pulls: Pulls, positions: readonly number[], config: PoolConfig | null): PoolTally {
  const { records, rarities, free } = pulls;
  const tally: PoolTally = {
    sixStarCount: 0,
    fiveStarCount: 0,
    freeCount: 0,
    nonFreePulls: 0,
    nonFreeQuota: 0,
    nonFreeUp6: false,
  };
  for (let i = 0; i < positions.length; i++) {
    const p = positions[i];
    const rarity = rarities[p];
    if (rarity === 6) tally.sixStarCount++;
    else if (rarity === 5) tally.fiveStarCount++;
    if (free[p]) {
      tally.freeCount++;
      if (rarity === 6) tally.freeSixStar = records[p];
    } else {
      tally.nonFreePulls++;
      tally.nonFreeQuota += QUOTA_BY_RARITY[rarity] ?? 0;
      if (rarity === 6 && !tally.nonFreeUp6 && isUpItem(records[p].itemName, config)) tally.nonFreeUp6 = true;
    }
  }
  return tally;
}

function tallyOf(records: readonly UnifiedRecord[], config: PoolConfig | null): PoolTally {
  return tallyAt(readPulls(records, { rarity: true, free: true }), allPositions(records.length), config);
}

export function freeSegmentOf({ freeCount, freeSixStar }: PoolTally, config: PoolConfig | null): FreeSegment {
  const segment: FreeSegment = {
    hasFree: freeCount > 0,
    freeSixStarIsUp: freeSixStar !== undefined && isUpItem(freeSixStar.itemName, config),
    freeCount,
  };
  if (freeSixStar) segment.freeSixStar = freeSixStar;
  return segment;
}

/** Works in the caller's order: with newest-first input the earliest free 6★ is kept. */
export function computeFreeSegment(records: readonly UnifiedRecord[], config: PoolConfig | null): FreeSegment {
  return freeSegmentOf(tallyOf(records, config), config);
}

/** Segments over the records at the given positions, taken in pull order; newest run first. */
export function segmentsAt(pulls: Pulls, order: readonly number[], config: PoolConfig | null): PullSegment[] {
  const { records, rarities, free } = pulls;
  const segments: PullSegment[] = [];
  let count = 0;
  let fiveStars: UnifiedRecord[] = [];
  for (let i = 0; i < order.length; i++) {
    const p = order[i];
    const rarity = rarities[p];
    if (!free[p]) {
      count++;
      if (rarity === 5) fiveStars.push(records[p]);
    }
    // A free 6★ still closes the run, though the pity counters never saw it.
    if (rarity === 6) {
      const r = records[p];
      const charId = config ? findPoolItemId(r.itemName, config) : r.charId;
      const segment: PullSegment = { pulls: count, sixStar: r, isUp: isUpItem(r.itemName, config), fiveStars };
      if (charId !== undefined) segment.charId = charId;
      segments.push(segment);
      count = 0;
      fiveStars = [];
    }
  }
  if (count > 0) segments.push({ pulls: count, fiveStars });
  return segments.reverse();
}

/** Segments over records already in pull order, newest run first. */
export function segmentsOfOrdered(ordered: readonly UnifiedRecord[], config: PoolConfig | null): PullSegment[] {
  return segmentsAt(readPulls(ordered, { rarity: true, free: true }), allPositions(ordered.length), config);
}

export function buildPitySegments(records: readonly UnifiedRecord[], config: PoolConfig | null): PullSegment[] {
  if (records.length === 0) return [];
  const pulls = readPulls(records, PITY_FIELDS);
  return segmentsAt(pulls, pullOrder(pulls), config);
}

export function milestonesOf({ nonFreePulls, nonFreeUp6 }: PoolTally): SpecialMilestones {
  const token240Times = Math.floor(nonFreePulls / TOKEN_EVERY);
  return {
    nonFreePulls,
    hasUp6: nonFreeUp6,
    hasInfoBook60: nonFreePulls >= INFO_BOOK_AT,
    token240Times,
    pullsToNextToken240: Math.max(0, (token240Times + 1) * TOKEN_EVERY - nonFreePulls),
  };
}

/** Per banner only; free pulls never count towards these milestones. */
export function computeSpecialMilestones(nonFree: readonly UnifiedRecord[], config: PoolConfig | null): SpecialMilestones {
  return milestonesOf(tallyOf(nonFree, config));
}
