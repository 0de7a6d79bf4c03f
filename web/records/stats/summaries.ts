import type { UnifiedRecord } from '../../store/types';
import { readPulls, recordsAt, sortPositions, type Pulls } from './order';
import { armoryQuotaOf, computeFreeSegment, computeSpecialMilestones, pityAt, segmentsAt } from './pity';
import { loadPoolConfig } from './poolConfig';
import { isSpecialPoolId } from './pools';
import type { PoolConfig, PoolSummary, WeaponPoolSummary } from './types';
import { CLAIM_FIELDS, claimsAt, computeWeaponPoolStatus } from './weapon';

/** Positions grouped by exact pool id, in order of first appearance, each in input order. */
function groupByPool({ poolIds }: Pulls): Map<string, number[]> {
  const groups = new Map<string, number[]>();
  // A pool's records mostly follow each other: the map is asked only when the id changes.
  let current: number[] | undefined;
  let currentId: string | undefined;
  for (let i = 0; i < poolIds.length; i++) {
    if (current === undefined || poolIds[i] !== currentId) {
      currentId = poolIds[i];
      current = groups.get(currentId);
      if (current === undefined) groups.set(currentId, (current = []));
    }
    current.push(i);
  }
  return groups;
}

/** Newest pool first; the sort is stable, so pools of equal time keep their order. */
function newestFirst<T>(entries: { summary: T; newest: number }[]): T[] {
  return entries.sort((a, b) => b.newest - a.newest).map((e) => e.summary);
}

/** The name given with the pool's first record in the input order (the newest), else the id. */
function poolNameOf({ records }: Pulls, positions: readonly number[], poolId: string): string {
  return records[positions[0]].poolName || poolId;
}

// The pool's pity and its runs share one reading and one pull order of its records, and its counts
// one pass over that reading; the free ten-pull and the milestones are the engine's own functions.
function summarizeCharPool(pulls: Pulls, poolId: string, positions: number[], poolConfig: PoolConfig | null) {
  const { rarities, free } = pulls;
  const group = recordsAt(pulls, positions);
  const order = sortPositions(positions, pulls, true);
  let sixStarCount = 0;
  let fiveStarCount = 0;
  // Of the non-free records only, as computeArmoryQuota of them.
  let armoryQuota = 0;
  for (let i = 0; i < positions.length; i++) {
    const p = positions[i];
    const rarity = rarities[p];
    if (rarity === 6) sixStarCount++;
    else if (rarity === 5) fiveStarCount++;
    if (!free[p]) armoryQuota += armoryQuotaOf(rarity);
  }
  const summary: PoolSummary = {
    poolId,
    poolName: poolNameOf(pulls, positions, poolId),
    records: group,
    segments: segmentsAt(pulls, order, poolConfig),
    total: group.length,
    sixStarCount,
    fiveStarCount,
    poolConfig,
    armoryQuota,
    // Free pulls are skipped by the counters, so all the pool's records give the non-free pity.
    pityStatus: pityAt(pulls, order),
    freeSegment: computeFreeSegment(group, poolConfig),
  };
  // The milestones skip free pulls themselves, so the whole pool goes in.
  if (isSpecialPoolId(poolId) && poolConfig) summary.specialMilestones = computeSpecialMilestones(group, poolConfig);
  return { summary, newest: pulls.times[order[order.length - 1]] };
}

/** Summaries of character pools, newest pool first; definitions are loaded one pool at a time. */
export async function summarizeCharPools(records: readonly UnifiedRecord[]): Promise<PoolSummary[]> {
  const pulls = readPulls(records, { order: true, rarity: true, free: true, pool: true });
  const entries: { summary: PoolSummary; newest: number }[] = [];
  for (const [poolId, positions] of groupByPool(pulls)) {
    entries.push(summarizeCharPool(pulls, poolId, positions, await loadPoolConfig(poolId)));
  }
  return newestFirst(entries);
}

/** Summaries of weapon pools, newest pool first; definitions are loaded one pool at a time. */
export async function summarizeWeaponPools(records: readonly UnifiedRecord[]): Promise<WeaponPoolSummary[]> {
  const pulls = readPulls(records, { ...CLAIM_FIELDS, pool: true });
  const entries: { summary: WeaponPoolSummary; newest: number }[] = [];
  for (const [poolId, positions] of groupByPool(pulls)) {
    const poolConfig = await loadPoolConfig(poolId);
    const { sessions, times } = claimsAt(pulls, sortPositions(positions, pulls, true));
    entries.push({
      summary: {
        poolId,
        poolName: poolNameOf(pulls, positions, poolId),
        poolConfig,
        sessions,
        status: computeWeaponPoolStatus(sessions, poolConfig),
      },
      newest: times[times.length - 1],
    });
  }
  return newestFirst(entries);
}
