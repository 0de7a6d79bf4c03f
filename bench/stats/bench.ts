// Statistics over a long generated history: the record totals plus the limited-banner and weapon
// pool summaries, as the statistics page computes them after every change of the records.
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { calculateUnifiedStats, summarizeCharPools, summarizeWeaponPools } from '../../web/records/stats/index';
import { toTimestampMs } from '../../web/store/dates';
import { getPoolTypePrefix } from '../../web/store/records';
import type { UnifiedRecord } from '../../web/store/types';
import { generateHistory } from './history';

const SIZES = [25_000, 50_000, 100_000];
const RUNS = 11;
const GOAL_MS = 150;
const GOAL_RATIO = 2;
const CONTENT = path.resolve('web/public');

// Pool definitions come from the shipped content files, as the page's same-origin fetch would.
globalThis.fetch = (async (input: string | URL | Request) => {
  try {
    return new Response(await readFile(path.join(CONTENT, decodeURIComponent(String(input))), 'utf8'));
  } catch {
    return new Response('<!doctype html>', { status: 200 });
  }
}) as typeof fetch;

const collectGarbage = (globalThis as { gc?: () => void }).gc ?? (() => {});

// Two of the limited banners have no shipped definition: their load-failure lines are expected.
const loadFailures: unknown[] = [];
console.error = (...args: unknown[]) => void loadFailures.push(args[0]);

async function computeAll(records: UnifiedRecord[], special: UnifiedRecord[], weapons: UnifiedRecord[]) {
  const stats = calculateUnifiedStats(records);
  const charPools = await summarizeCharPools(special);
  const weaponPools = await summarizeWeaponPools(weapons);
  return stats.total + charPools.length + weaponPools.length;
}

// The reference: one sort of the same records by pull time, each time parsed once, as plain
// code would sort them (a copy; the records stay as they are).
function sortByPullTime(records: UnifiedRecord[]): UnifiedRecord[] {
  const times = records.map((r) => toTimestampMs(r.gachaTs));
  const order = records.map((_, i) => i);
  order.sort((a, b) => times[a] - times[b]);
  return order.map((i) => records[i]);
}

interface Figures {
  median: number;
  best: number;
}

interface Timing {
  n: number;
  engine: Figures;
  sort: Figures;
}

function figures(times: number[]): Figures {
  const sorted = [...times].sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)], best: sorted[0] };
}

async function timed(work: () => unknown): Promise<number> {
  collectGarbage();
  const start = performance.now();
  await work();
  return performance.now() - start;
}

async function measure(n: number): Promise<Timing> {
  const records = generateHistory(n);
  const special = records.filter((r) => r.category === 'character' && getPoolTypePrefix(r.poolId) === 'special');
  const weapons = records.filter((r) => r.category === 'weapon');
  const engine: number[] = [];
  const sort: number[] = [];
  // Engine and reference take turns, so a load that comes and goes falls on both alike.
  for (let run = 0; run < RUNS + 2; run++) {
    const e = await timed(() => computeAll(records, special, weapons));
    const s = await timed(() => sortByPullTime(records));
    // The first two runs warm up the compiler and the definition cache.
    if (run >= 2) {
      engine.push(e);
      sort.push(s);
    }
  }
  return { n, engine: figures(engine), sort: figures(sort) };
}

const count = (n: number) => n.toLocaleString('en-US');
const ms = (x: number) => `${x.toFixed(1).padStart(6)} ms`;
const results: Timing[] = [];
for (const n of SIZES) {
  const t = await measure(n);
  results.push(t);
  console.log(
    `${count(n).padStart(8)} records: engine median ${ms(t.engine.median)}, best ${ms(t.engine.best)}; ` +
      `sort by pull time median ${ms(t.sort.median)}, best ${ms(t.sort.best)} (${RUNS} runs each)`,
  );
}

const first = results[0];
const last = results[results.length - 1];
const nLogN = (n: number) => n * Math.log2(n);
const allowed = nLogN(last.n) / nLogN(first.n);
const verdict = (g: number) => `×${g.toFixed(2)} ${g <= allowed ? 'within' : 'ABOVE'}`;
console.log(
  `growth ${count(first.n)} → ${count(last.n)} (n log n: ×${allowed.toFixed(2)}): ` +
    `median ${verdict(last.engine.median / first.engine.median)}, best ${verdict(last.engine.best / first.engine.best)}`,
);
const ratio = (e: number, s: number) => `×${(e / s).toFixed(2)} ${e / s <= GOAL_RATIO ? 'within' : 'ABOVE'}`;
console.log(
  `engine / sort by pull time at ${count(last.n)} (goal ≤ ×${GOAL_RATIO}): ` +
    `median ${ratio(last.engine.median, last.sort.median)}, best ${ratio(last.engine.best, last.sort.best)}`,
);
console.log(`pool definitions that failed to load (expected 2): ${loadFailures.length}`);
console.log(`goal ${GOAL_MS} ms at ${count(last.n)} (median): ${last.engine.median <= GOAL_MS ? 'met' : 'MISSED'}`);
