// How the statistics page words its figures: the pool tabs' labels, averages, shares and the
// rarity distribution's bars.
import type { PoolTab } from '../stats/overview';
import type { UnifiedStats } from '../stats';
import { percentOf } from './format';

export const POOL_TAB_LABEL_KEYS: Record<PoolTab, string> = {
  special: 'stats.ui.poolTabs.special',
  weapon: 'stats.ui.poolTabs.weapon',
  standard: 'stats.ui.poolTabs.standard',
  beginner: 'stats.ui.poolTabs.beginner',
};

export const POOL_TAB_LABEL_DEFAULTS: Record<PoolTab, string> = {
  special: '限定池',
  weapon: '武器池',
  standard: '常驻池',
  beginner: '新手池',
};

/** Share in percent with two decimals; "0" when there is nothing to share. */
export function formatShare(count: number, total: number): string {
  return total > 0 ? ((count / total) * 100).toFixed(2) : '0';
}

export function formatAverage(x: number | null | undefined): string {
  return x === null || x === undefined || !Number.isFinite(x) ? '—' : x.toFixed(1);
}

export interface RarityShare {
  rarity: 6 | 5 | 4;
  count: number;
  percentage: number;
}

/** 6★, 5★ and 4★ as shares of the records without the 3★. */
export function rarityDistribution(stats: UnifiedStats): RarityShare[] {
  const base = stats.total - (stats.byRarity[3] ?? 0);
  return ([6, 5, 4] as const).map((rarity) => {
    const count = stats.byRarity[rarity] ?? 0;
    return { rarity, count, percentage: percentOf(count, base) };
  });
}
