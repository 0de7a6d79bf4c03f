// One computation of the page figures from the compact answers of the record selects, as the
// statistics worker runs it: decode, order (answered first, for the records page), then the rest.
import { readCompact } from '../../host/sql';
import { gachaColumnsToUnified, weaponColumnsToUnified } from '../../store/recordShapes';
import { nextTask } from '../../store/turns';
import type { UnifiedRecord } from '../../store/types';
import { computePageFigures, orderPositionsForPages } from './pageFigures';
import { keepPoolConfigs, onPoolConfigLoaded, type PoolConfigEntry } from './poolConfig';
import { encodeRecordRefs, type RecordPositions } from './recordRefs';

export interface FiguresJob {
  id: number;
  /** The compact answers of the character and weapon selects, as the page read them. */
  gacha: string | PromiseLike<string>;
  weapons: string | PromiseLike<string>;
}

/** One answer of a job's read, posted to the worker as soon as it arrived; a job has one of each. */
export interface FiguresPart {
  id: number;
  table: 'gacha' | 'weapons';
  text: string;
}

/**
 * Pool definitions on their way between the page and the statistics worker: those the page keeps,
 * to a new worker before its first job; each one a worker loaded, back to the page. A worker ends
 * when it rests, and its definitions stay with the page.
 */
export interface PoolDefinitions {
  type: 'definitions';
  entries: PoolConfigEntry[];
}

/** What the page posts to the worker. */
export type FiguresMessage = FiguresPart | PoolDefinitions;

/** Positions count in the list of the characters followed by the weapons, in database order. */
export type FiguresAnswer =
  | { type: 'order'; id: number; all: Int32Array; listed: Int32Array | null }
  | { type: 'figures'; id: number; figures: unknown }
  | { type: 'error'; id: number; message: string };

/** What the worker posts to the page. */
export type WorkerAnswer = FiguresAnswer | PoolDefinitions;

export type Post = (answer: FiguresAnswer, transfer?: Transferable[]) => void;

/** Runs the job unless a newer one supersedes it (asked between its steps). */
async function runFiguresJob(job: FiguresJob, post: Post, superseded: () => boolean): Promise<void> {
  try {
    // Changes that came in a burst: only the last one is computed.
    await nextTask();
    if (superseded()) return;
    // The characters are decoded while the weapons may still be on their way.
    const chars = gachaColumnsToUnified(readCompact(await job.gacha));
    if (superseded()) return;
    const weapons = weaponColumnsToUnified(readCompact(await job.weapons));
    const both: UnifiedRecord[] = [...chars, ...weapons];
    const order = orderPositionsForPages(both);
    const all = Int32Array.from(order.all);
    const listed = order.listed ? Int32Array.from(order.listed) : null;
    post({ type: 'order', id: job.id, all, listed }, listed ? [all.buffer, listed.buffer] : [all.buffer]);
    await nextTask();
    if (superseded()) return;
    const positions: RecordPositions = new Map();
    for (let i = 0; i < both.length; i++) positions.set(both[i], i);
    const inOrder = new Array<UnifiedRecord>(order.all.length);
    for (let i = 0; i < inOrder.length; i++) inOrder[i] = both[order.all[i]];
    const figures = await computePageFigures(inOrder);
    if (superseded()) return;
    post({ type: 'figures', id: job.id, figures: encodeRecordRefs(figures, positions) });
  } catch (err) {
    post({ type: 'error', id: job.id, message: err instanceof Error ? `${err.message}\n${err.stack ?? ''}` : String(err) });
  }
}

/**
 * The worker's side of the posted answers: a job starts with the first of its answers and waits for
 * the other; a newer job supersedes it, and an answer that never comes (a failed read) holds
 * nothing once a newer job has begun.
 */
function jobsFromParts(post: Post): (part: FiguresPart) => void {
  let latest: { id: number; parts: Record<FiguresPart['table'], (text: string) => void> } | null = null;
  return ({ id, table, text }) => {
    if (latest?.id !== id) {
      const parts = {} as Record<FiguresPart['table'], (text: string) => void>;
      const gacha = new Promise<string>((resolve) => (parts.gacha = resolve));
      const weapons = new Promise<string>((resolve) => (parts.weapons = resolve));
      latest = { id, parts };
      void runFiguresJob({ id, gacha, weapons }, post, () => latest?.id !== id);
    }
    latest.parts[table](text);
  };
}

/** The worker's side of everything the page posts: the definitions it hands over, and the jobs. */
export function workerReceiver(post: (answer: WorkerAnswer, transfer?: Transferable[]) => void): (message: FiguresMessage) => void {
  onPoolConfigLoaded((poolId, config) => post({ type: 'definitions', entries: [[poolId, config]] }));
  const receivePart = jobsFromParts(post);
  return (message) => {
    if ('entries' in message) keepPoolConfigs(message.entries);
    else receivePart(message);
  };
}
