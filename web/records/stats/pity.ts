import type { UnifiedRecord } from '../../store/types';
import { isFreePull, pullOrder, readPulls, type PullFields, type Pulls } from './order';
import { findPoolItemId, isUpItem } from './poolConfig';
import type { FreeSegment, PityStatus, PoolConfig, PullSegment, SpecialMilestones } from './types';

/** The pulls within which a 6★ comes, and the 5★-or-better's. */
export const SIX_STAR_PITY = 80;
export const FIVE_STAR_PITY = 10;
const PROB_BOOST_FROM = 65;
const INFO_BOOK_AT = 60;
const TOKEN_EVERY = 240;

const QUOTA_BY_RARITY: Record<number, number> = { 6: 2000, 5: 200, 4: 20 };

/** What one pull of this rarity adds to the armory quota. */
export const armoryQuotaOf = (rarity: number): number => QUOTA_BY_RARITY[rarity] ?? 0;

/** Counts every record it is given; callers decide whether free pulls belong in. */
export function computeArmoryQuota(records: readonly UnifiedRecord[]): number {
  let quota = 0;
  for (const r of records) quota += armoryQuotaOf(r.rarity);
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

export const PITY_FIELDS: PullFields = { order: true, rarity: true, free: true };

export function computePityStatus(records: readonly UnifiedRecord[]): PityStatus {
  const pulls = readPulls(records, PITY_FIELDS);
  return pityAt(pulls, pullOrder(pulls));
}

/** Works in the caller's order: with newest-first input the earliest free 6★ is kept. */
export function computeFreeSegment(records: readonly UnifiedRecord[], config: PoolConfig | null): FreeSegment {
  let freeCount = 0;
  let freeSixStar: UnifiedRecord | undefined;
  for (let i = 0; i < records.length; i++) {
    const r = records[i];
    if (!isFreePull(r)) continue;
    freeCount++;
    if (r.rarity === 6) freeSixStar = r;
  }
  const segment: FreeSegment = {
    hasFree: freeCount > 0,
    freeSixStarIsUp: freeSixStar !== undefined && isUpItem(freeSixStar.itemName, config),
    freeCount,
  };
  if (freeSixStar) segment.freeSixStar = freeSixStar;
  return segment;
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

export function buildPitySegments(records: readonly UnifiedRecord[], config: PoolConfig | null): PullSegment[] {
  if (records.length === 0) return [];
  const pulls = readPulls(records, PITY_FIELDS);
  return segmentsAt(pulls, pullOrder(pulls), config);
}

/** Per banner only; free pulls never count towards these milestones, even when they are passed in. */
export function computeSpecialMilestones(nonFree: readonly UnifiedRecord[], config: PoolConfig | null): SpecialMilestones {
  let nonFreePulls = 0;
  let hasUp6 = false;
  for (let i = 0; i < nonFree.length; i++) {
    const r = nonFree[i];
    if (isFreePull(r)) continue;
    nonFreePulls++;
    if (!hasUp6 && r.rarity === 6 && isUpItem(r.itemName, config)) hasUp6 = true;
  }
  const token240Times = Math.floor(nonFreePulls / TOKEN_EVERY);
  return {
    nonFreePulls,
    hasUp6,
    hasInfoBook60: nonFreePulls >= INFO_BOOK_AT,
    token240Times,
    pullsToNextToken240: Math.max(0, (token240Times + 1) * TOKEN_EVERY - nonFreePulls),
  };
}
