// Number texts and item grouping shared by the pool views.

/** 2000 → "2.0K", 12340 → "1.2万", 180 → "180". */
export function formatCompactCount(n: number): string {
  if (n >= 10000) return (n / 10000).toFixed(1) + '万';
  if (n >= 1000) return (n / 1000).toFixed(1) + 'K';
  return String(n);
}

export interface ItemEntry {
  id?: string;
  name: string;
  isUp: boolean;
}

export interface AggregatedItem {
  id: string;
  name: string;
  count: number;
  isUp: boolean;
}

/** Merges entries by id (entries without one are dropped), most frequent first, ties in order of first appearance. */
export function aggregateItems(entries: readonly ItemEntry[]): AggregatedItem[] {
  const byId = new Map<string, AggregatedItem>();
  for (const entry of entries) {
    if (!entry.id) continue;
    const item = byId.get(entry.id);
    if (item) {
      item.count++;
      item.isUp ||= entry.isUp;
    } else {
      byId.set(entry.id, { id: entry.id, name: entry.name, count: 1, isUp: entry.isUp });
    }
  }
  // Map order is first appearance and the sort is stable.
  return [...byId.values()].sort((a, b) => b.count - a.count);
}

/** Share of a whole in percent, 0 for an empty whole. */
export function percentOf(part: number, whole: number): number {
  return whole > 0 ? (part / whole) * 100 : 0;
}
