import type { UnifiedRecord } from '../../store/types';
import { sortRecordsChronologically } from './order';
import type { UnifiedStats } from './types';

/** Record-level totals; the pity here counts every record after the last 6★, free ones included. */
export function calculateUnifiedStats(records: readonly UnifiedRecord[]): UnifiedStats {
  // Keys are pool names from the operator: no prototype, so no name can reach Object.prototype.
  const byRarity: Record<number, number> = Object.create(null);
  const byPool: Record<string, number> = Object.create(null);
  let last6Star: UnifiedRecord | undefined;
  let pity = 0;
  for (const r of sortRecordsChronologically(records)) {
    byRarity[r.rarity] = (byRarity[r.rarity] ?? 0) + 1;
    byPool[r.poolName] = (byPool[r.poolName] ?? 0) + 1;
    pity++;
    if (r.rarity === 6) {
      last6Star = r;
      pity = 0;
    }
  }
  const stats: UnifiedStats = { total: records.length, byRarity, byPool, pity };
  if (last6Star) stats.last6Star = last6Star;
  return stats;
}
