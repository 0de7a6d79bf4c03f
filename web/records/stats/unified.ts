import type { UnifiedRecord } from '../../store/types';
import { convertSeq, sortRecordsChronologically, timeReader } from './order';
import type { UnifiedStats } from './types';

// Keys are pool names from the operator: no prototype, so no name can reach Object.prototype.
const emptyCounts = <K extends PropertyKey>(): Record<K, number> => Object.create(null);

/** The totals by walking the records in their chronological order. */
export function unifiedStatsBySort(records: readonly UnifiedRecord[]): UnifiedStats {
  const byRarity = emptyCounts<number>();
  const byPool = emptyCounts<string>();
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

const SMALL_RARITIES = 16;

interface Count {
  key: PropertyKey;
  count: number;
  /** Input position of the key's chronologically first record. */
  first: number;
}

/**
 * Record-level totals; the pity here counts every record after the last 6★, free ones included.
 *
 * When every sequence id is a number, or none is, the chronological order is a plain ranking by
 * (time, id, input position), so the totals need no sort: the last 6★ is the 6★ of highest rank,
 * the pity is the number of records ranked above it, and each count key goes in where the sorted
 * walk would first meet it. Mixed ids make that order depend on the sort itself: those take the walk.
 */
export function calculateUnifiedStats(records: readonly UnifiedRecord[]): UnifiedStats {
  const n = records.length;
  // One visit per record; everything after reads these columns.
  const times = new Float64Array(n);
  const seqs = new Float64Array(n);
  const rarities = new Array<unknown>(n);
  const poolNames = new Array<unknown>(n);
  const timeOf = timeReader();
  let numbered = 0;
  for (let i = 0; i < n; i++) {
    const r = records[i];
    times[i] = timeOf(r.gachaTs);
    seqs[i] = convertSeq(r.seqId);
    if (seqs[i] === seqs[i]) numbered++;
    rarities[i] = r.rarity;
    poolNames[i] = r.poolName;
  }
  if (numbered !== 0 && numbered !== n) return unifiedStatsBySort(records);
  const bySeq = numbered === n;
  const isLater = (a: number, b: number): boolean => {
    if (times[a] !== times[b]) return times[a] > times[b];
    if (bySeq && seqs[a] !== seqs[b]) return seqs[a] > seqs[b];
    return a > b;
  };

  const rarityCounts = new Map<PropertyKey, Count>();
  const poolCounts = new Map<PropertyKey, Count>();
  const countIn = (counts: Map<PropertyKey, Count>, value: unknown, i: number): Count => {
    const key = typeof value === 'symbol' ? value : String(value);
    let entry = counts.get(key);
    if (entry === undefined) counts.set(key, (entry = { key, count: 0, first: i }));
    else if (isLater(entry.first, i)) entry.first = i;
    entry.count++;
    return entry;
  };
  // Small whole rarities are counted by number: such keys list in numeric order whatever the
  // order they were added in.
  const smallRarities = new Array<number>(SMALL_RARITIES).fill(0);
  let last6 = -1;
  // A pool's records mostly follow each other: its entry is looked up only when the name changes.
  let pool: Count | undefined;
  for (let i = 0; i < n; i++) {
    const rarity = rarities[i];
    if (typeof rarity === 'number' && (rarity | 0) === rarity && rarity >= 0 && rarity < SMALL_RARITIES) smallRarities[rarity]++;
    else countIn(rarityCounts, rarity, i);
    if (pool !== undefined && poolNames[i] === poolNames[i - 1]) {
      pool.count++;
      if (isLater(pool.first, i)) pool.first = i;
    } else {
      pool = countIn(poolCounts, poolNames[i], i);
    }
    if (rarity === 6 && (last6 < 0 || isLater(i, last6))) last6 = i;
  }
  let pity = n;
  if (last6 >= 0) {
    pity = 0;
    for (let i = 0; i < n; i++) if (isLater(i, last6)) pity++;
  }
  const stats: UnifiedStats = {
    total: n,
    byRarity: keyedInOrder(rarityCounts, isLater, smallRarities),
    byPool: keyedInOrder(poolCounts, isLater),
    pity,
  };
  if (last6 >= 0) stats.last6Star = records[last6];
  return stats;
}

/**
 * The counts as an object whose keys were added in the order the chronological walk meets them;
 * `byNumber` holds counts under small whole-number keys, whose place in the listing is fixed.
 */
function keyedInOrder<K extends PropertyKey>(
  counts: Map<PropertyKey, Count>,
  isLater: (a: number, b: number) => boolean,
  byNumber: readonly number[] = [],
) {
  const out = emptyCounts<K>();
  byNumber.forEach((count, key) => {
    if (count > 0) out[key as K] = count;
  });
  const entries = [...counts.values()].sort((a, b) => (isLater(a.first, b.first) ? 1 : -1));
  for (const { key, count } of entries) out[key as K] = (out[key as K] ?? 0) + count;
  return out;
}
