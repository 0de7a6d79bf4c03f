import type { UnifiedRecord } from '../../store/types';
import { isFreePull, orderPullsTimed } from './order';
import { computeArmoryQuota, computeFreeSegment, computeSpecialMilestones, pityOfOrdered, segmentsOfOrdered } from './pity';
import { loadPoolConfig } from './poolConfig';
import type { PoolSummary, WeaponPoolSummary } from './types';
import { computeWeaponPoolStatus, groupWeaponSessionsTimed } from './weapon';

/** Groups by exact pool id, in order of first appearance, each keeping the input order. */
function groupByPool(records: readonly UnifiedRecord[]): Map<string, UnifiedRecord[]> {
  const groups = new Map<string, UnifiedRecord[]>();
  for (const r of records) {
    const group = groups.get(r.poolId);
    if (group) group.push(r);
    else groups.set(r.poolId, [r]);
  }
  return groups;
}

/** Newest pool first; the sort is stable, so pools of equal time keep their order. */
function newestFirst<T>(entries: { summary: T; newest: number }[]): T[] {
  return entries.sort((a, b) => b.newest - a.newest).map((e) => e.summary);
}

function poolNameOf(group: readonly UnifiedRecord[], poolId: string): string {
  return group[0].poolName || poolId;
}

/** Summaries of character pools, newest pool first; definitions are loaded one pool at a time. */
export async function summarizeCharPools(records: readonly UnifiedRecord[]): Promise<PoolSummary[]> {
  const entries: { summary: PoolSummary; newest: number }[] = [];
  for (const [poolId, group] of groupByPool(records)) {
    const poolConfig = await loadPoolConfig(poolId);
    const ordered = orderPullsTimed(group);
    const nonFree = group.filter((r) => !isFreePull(r));
    let sixStarCount = 0;
    let fiveStarCount = 0;
    for (const r of group) {
      if (r.rarity === 6) sixStarCount++;
      else if (r.rarity === 5) fiveStarCount++;
    }
    const summary: PoolSummary = {
      poolId,
      poolName: poolNameOf(group, poolId),
      records: group,
      segments: segmentsOfOrdered(ordered.records, poolConfig),
      total: group.length,
      sixStarCount,
      fiveStarCount,
      poolConfig,
      armoryQuota: computeArmoryQuota(nonFree),
      // Free pulls are skipped by the counters, so the full ordered list gives the non-free pity.
      pityStatus: pityOfOrdered(ordered.records),
      freeSegment: computeFreeSegment(group, poolConfig),
    };
    // Case-sensitive on purpose: only the operator's own lower-case limited ids get milestones.
    if (poolId.startsWith('special') && poolConfig) {
      summary.specialMilestones = computeSpecialMilestones(nonFree, poolConfig);
    }
    entries.push({ summary, newest: ordered.times[ordered.times.length - 1] });
  }
  return newestFirst(entries);
}

/** Summaries of weapon pools, newest pool first; definitions are loaded one pool at a time. */
export async function summarizeWeaponPools(records: readonly UnifiedRecord[]): Promise<WeaponPoolSummary[]> {
  const entries: { summary: WeaponPoolSummary; newest: number }[] = [];
  for (const [poolId, group] of groupByPool(records)) {
    const poolConfig = await loadPoolConfig(poolId);
    const { sessions, times } = groupWeaponSessionsTimed(group);
    entries.push({
      summary: {
        poolId,
        poolName: poolNameOf(group, poolId),
        poolConfig,
        sessions,
        status: computeWeaponPoolStatus(sessions, poolConfig),
      },
      newest: times[times.length - 1],
    });
  }
  return newestFirst(entries);
}
