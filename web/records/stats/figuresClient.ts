// The page side of the one computation per change of the records: hands the records to the
// statistics worker (as the compact answers they were read from, which the worker decodes
// itself), keeps the last result for the next visit, and answers only for the records asked
// about, so that no page ever shows figures of other records. Without a worker (or when it
// fails) the same computation runs on the page.
import { startTransition, useEffect, useState } from 'react';
import { onCompactRecords, takeCompactRecords, type CompactRecords } from '../../store/keptRecords';
import type { GachaRecord, UnifiedCharRecord, UnifiedWeaponRecord, WeaponRecord } from '../../store/types';
import type { FiguresAnswer, FiguresPart, PoolDefinitions, WorkerAnswer } from './figuresJob';
import { computePageFigures, orderForPages, type PageFigures, type PageOrder } from './pageFigures';
import { keepPoolConfigs, loadedPoolConfigs } from './poolConfig';
import { decodeRecordRefs } from './recordRefs';

type Chars = readonly (GachaRecord | UnifiedCharRecord)[];
type Weapons = readonly (WeaponRecord | UnifiedWeaponRecord)[];

interface Part<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(err: unknown): void;
  /** Once settled well. */
  value?: T;
}

function part<T>(): Part<T> {
  let resolve!: (value: T) => void;
  let reject!: (err: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  const p: Part<T> = {
    promise,
    resolve: (value) => {
      p.value ??= value;
      resolve(value);
    },
    reject,
  };
  // A failure is told where it is awaited; an unawaited one is not an unhandled rejection.
  promise.catch(() => {});
  return p;
}

let job: Job | null = null;
let nextId = 1;

interface Job {
  id: number;
  chars: Chars;
  weapons: Weapons;
  order: Part<PageOrder>;
  figures: Part<PageFigures>;
  /** Computed on the page: the figures are made only once asked for. */
  here: boolean;
  figuresAsked: boolean;
}

// On the page the order comes first (the records page needs no more); the figures follow when
// the statistics page asks.
async function computeHere(j: Job): Promise<void> {
  j.here = true;
  try {
    await Promise.resolve();
    if (j.order.value === undefined) j.order.resolve(orderForPages(j.chars, j.weapons));
    if (j.figuresAsked) await computeFiguresHere(j);
  } catch (err) {
    j.order.reject(err);
    j.figures.reject(err);
  }
}

async function computeFiguresHere(j: Job): Promise<void> {
  try {
    j.figures.resolve(await computePageFigures((await j.order.promise).all));
  } catch (err) {
    j.figures.reject(err);
  }
}

function askFigures(j: Job): Part<PageFigures> {
  if (!j.figuresAsked) {
    j.figuresAsked = true;
    if (j.here && j.order.value !== undefined) void computeFiguresHere(j);
  }
  return j.figures;
}

// The worker, once it is asked for; null where there is none or after it failed.
let worker: Worker | null | undefined;

// A worker at rest holds the heap of its last computation until it is collected. Once it has
// computed a long history it ends a short while after its last answer, and the next change of
// the records starts a fresh one; one that has computed only short histories holds little and
// stays, ready and warm, since a fresh one's first computation takes twice as long.
const REST_MS = 1500;
let resting: ReturnType<typeof setTimeout> | undefined;
let lastPosted = 0;
let heavy = false;

// Each answer goes to the worker as soon as it arrives; a failed read posts nothing more.
function post(w: Worker, id: number, compact: CompactRecords): void {
  clearTimeout(resting);
  lastPosted = id;
  for (const table of ['gacha', 'weapons'] as const) {
    compact[table].then(
      (text) => w.postMessage({ id, table, text } satisfies FiguresPart),
      () => {},
    );
  }
}

function rest(): void {
  clearTimeout(resting);
  resting = setTimeout(() => {
    worker?.terminate();
    if (worker) worker = undefined;
    heavy = false;
  }, REST_MS);
}

function fail(reason: unknown): void {
  console.error('[statistics] The worker failed; computing on the page:', reason);
  worker?.terminate();
  worker = null;
  if (job && job.figures.value === undefined) void computeHere(job);
}

// A job the worker began as soon as the records were read, before this window had decoded them
// into the lists that a page then asks about; its answers wait here until it is asked for.
let early: { compact: CompactRecords; id: number; answers: FiguresAnswer[] } | null = null;

onCompactRecords((compact) => {
  const w = prepareStatsWorker();
  if (!w) return;
  const id = nextId++;
  early = { compact, id, answers: [] };
  post(w, id, compact);
});

function answered(answer: FiguresAnswer): void {
  if (early && answer.id === early.id) {
    early.answers.push(answer);
    return;
  }
  const j = job;
  if (!j || answer.id !== j.id) return;
  const records = [...j.chars, ...j.weapons] as (UnifiedCharRecord | UnifiedWeaponRecord)[];
  if (answer.type === 'order') {
    const all = Array.from(answer.all, (i) => records[i]);
    j.order.resolve({ all, listed: answer.listed ? Array.from(answer.listed, (i) => records[i]) : all });
  } else if (answer.type === 'figures') {
    j.figures.resolve(decodeRecordRefs<PageFigures>(answer.figures, records));
  } else {
    fail(answer.message);
  }
}

// Records beyond which a page's content takes longer to build than one task should last.
const LONG_HISTORY = 20_000;

export const isLongHistory = (chars: Chars, weapons: Weapons): boolean => chars.length + weapons.length > LONG_HISTORY;

/** Starts the statistics worker ahead of its first job, where workers run. */
export function prepareStatsWorker(): Worker | null {
  if (worker !== undefined) return worker;
  worker = null;
  if (typeof Worker === 'undefined') return null;
  try {
    const w = new Worker(new URL('./figuresWorker.ts', import.meta.url), { type: 'module', name: 'statistics' });
    w.onmessage = (event: MessageEvent<WorkerAnswer>) => {
      const answer = event.data;
      // Kept here for the page's life: the worker may end, and the next one gets them.
      if (answer.type === 'definitions') {
        keepPoolConfigs(answer.entries);
        return;
      }
      if (answer.type === 'order' && answer.all.length > LONG_HISTORY) heavy = true;
      if (answer.type !== 'order' && answer.id === lastPosted && heavy) rest();
      answered(answer);
    };
    w.onerror = (event) => {
      event.preventDefault();
      fail(event.message || 'the worker did not start');
    };
    // Before its first job: the pools whose definitions a worker before it loaded are not asked for again.
    const kept = loadedPoolConfigs();
    if (kept.length > 0) w.postMessage({ type: 'definitions', entries: kept } satisfies PoolDefinitions);
    worker = w;
  } catch (err) {
    console.error('[statistics] No worker; computing on the page:', err);
  }
  return worker;
}

/** The computation for these records: the running or finished one, else a new one that supersedes it. */
function jobFor(chars: Chars, weapons: Weapons): Job {
  if (job && job.chars === chars && job.weapons === weapons) return job;
  const compact = takeCompactRecords(chars);
  const begun = compact && early?.compact === compact ? early : null;
  if (begun) early = null;
  const j: Job = { id: begun?.id ?? nextId++, chars, weapons, order: part(), figures: part(), here: false, figuresAsked: false };
  job = j;
  const w = compact ? prepareStatsWorker() : null;
  if (begun && w) begun.answers.forEach(answered);
  else if (w && compact) post(w, j.id, compact);
  else void computeHere(j);
  return j;
}

function useJobPart<T>(chars: Chars, weapons: Weapons, enabled: boolean, ask: (j: Job) => Part<T>, peek: (j: Job) => Part<T>, what: string): T | null {
  const [got, setGot] = useState<{ chars: Chars; weapons: Weapons; value: T } | null>(null);
  useEffect(() => {
    if (!enabled) return;
    let current = true;
    ask(jobFor(chars, weapons)).promise.then(
      (value) => {
        if (!current) return;
        // A long history's content is built in slices, without holding the page; a short one's
        // is built at once, which is quicker than waiting frames between the slices.
        if (isLongHistory(chars, weapons)) startTransition(() => setGot({ chars, weapons, value }));
        else setGot({ chars, weapons, value });
      },
      (err: unknown) => {
        if (current) console.error(`[statistics] Failed to compute ${what}:`, err);
      },
    );
    return () => {
      current = false;
    };
  }, [chars, weapons, enabled, ask, what]);
  if (!enabled) return null;
  // Only ever the result for these very records.
  if (got && got.chars === chars && got.weapons === weapons) return got.value;
  return job && job.chars === chars && job.weapons === weapons ? (peek(job).value ?? null) : null;
}

const orderOf = (j: Job) => j.order;
const figuresOf = (j: Job) => j.figures;

/** The newest-first lists of these records once made, else null; computed when `enabled`. */
export function usePageOrder(chars: Chars, weapons: Weapons, enabled = true): PageOrder | null {
  return useJobPart(chars, weapons, enabled, orderOf, orderOf, 'the order of the records');
}

/** The statistics page's figures for these records once made, else null; computed when `enabled`. */
export function usePageFigures(chars: Chars, weapons: Weapons, enabled = true): PageFigures | null {
  return useJobPart(chars, weapons, enabled, askFigures, figuresOf, 'the statistics');
}
