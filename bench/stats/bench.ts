// Statistics over a long generated history: the record totals plus the limited-banner and weapon
// pool summaries, as the statistics page computes them after every change of the records.
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { calculateUnifiedStats, summarizeCharPools, summarizeWeaponPools } from '../../web/records/stats/index';
import { getPoolTypePrefix } from '../../web/store/records';
import type { UnifiedRecord } from '../../web/store/types';
import { generateHistory } from './history';

const SIZES = [25_000, 50_000, 100_000];
const RUNS = 11;
const GOAL_MS = 150;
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

interface Timing {
  n: number;
  median: number;
  best: number;
}

async function measure(n: number): Promise<Timing> {
  const records = generateHistory(n);
  const special = records.filter((r) => r.category === 'character' && getPoolTypePrefix(r.poolId) === 'special');
  const weapons = records.filter((r) => r.category === 'weapon');
  const times: number[] = [];
  for (let run = 0; run < RUNS + 2; run++) {
    collectGarbage();
    const start = performance.now();
    await computeAll(records, special, weapons);
    // The first two runs warm up the compiler and the definition cache.
    if (run >= 2) times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return { n, median: times[Math.floor(times.length / 2)], best: times[0] };
}

const count = (n: number) => n.toLocaleString('en-US');
const results: Timing[] = [];
for (const n of SIZES) {
  const t = await measure(n);
  results.push(t);
  console.log(`${count(n).padStart(8)} records: median ${t.median.toFixed(1).padStart(6)} ms, best ${t.best.toFixed(1).padStart(6)} ms (${RUNS} runs)`);
}

const first = results[0];
const last = results[results.length - 1];
const nLogN = (n: number) => n * Math.log2(n);
const allowed = nLogN(last.n) / nLogN(first.n);
const verdict = (g: number) => `×${g.toFixed(2)} ${g <= allowed ? 'within' : 'ABOVE'}`;
console.log(
  `growth ${count(first.n)} → ${count(last.n)} (n log n: ×${allowed.toFixed(2)}): ` +
    `median ${verdict(last.median / first.median)}, best ${verdict(last.best / first.best)}`,
);
console.log(`pool definitions that failed to load (expected 2): ${loadFailures.length}`);
console.log(`goal ${GOAL_MS} ms at ${count(last.n)} (median): ${last.median <= GOAL_MS ? 'met' : 'MISSED'}`);
