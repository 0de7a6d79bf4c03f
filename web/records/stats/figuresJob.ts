// One computation of the page figures from the compact answers of the record selects, as the
// statistics worker runs it: decode, order (answered first, for the records page), then the rest.
import { decodeCompactRows } from '../../host/sql';
import { gachaColumnsToUnified, weaponColumnsToUnified } from '../../store/recordShapes';
import type { UnifiedRecord } from '../../store/types';
import { computePageFigures, orderForPages } from './pageFigures';
import { encodeRecordRefs, type RecordPositions } from './recordRefs';

export interface FiguresJob {
  id: number;
  /** The compact answers of the character and weapon selects, as the page read them. */
  gacha: string;
  weapons: string;
}

/** Positions count in the list of the characters followed by the weapons, in database order. */
export type FiguresAnswer =
  | { type: 'order'; id: number; all: Int32Array; listed: Int32Array | null }
  | { type: 'figures'; id: number; figures: unknown }
  | { type: 'error'; id: number; message: string };

export type Post = (answer: FiguresAnswer, transfer?: Transferable[]) => void;

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Runs the job unless a newer one supersedes it (asked between its steps). */
export async function runFiguresJob(job: FiguresJob, post: Post, superseded: () => boolean): Promise<void> {
  try {
    // Changes that came in a burst: only the last one is computed.
    await nextTask();
    if (superseded()) return;
    const chars = gachaColumnsToUnified(decodeCompactRows(job.gacha));
    const weapons = weaponColumnsToUnified(decodeCompactRows(job.weapons));
    const positions: RecordPositions = new Map();
    const both: UnifiedRecord[] = [...chars, ...weapons];
    both.forEach((r, i) => positions.set(r, i));
    const order = orderForPages(chars, weapons);
    const at = (list: UnifiedRecord[]) => Int32Array.from(list, (r) => positions.get(r)!);
    const all = at(order.all);
    const listed = order.listed === order.all ? null : at(order.listed);
    post({ type: 'order', id: job.id, all, listed }, listed ? [all.buffer, listed.buffer] : [all.buffer]);
    await nextTask();
    if (superseded()) return;
    const figures = await computePageFigures(order.all);
    if (superseded()) return;
    post({ type: 'figures', id: job.id, figures: encodeRecordRefs(figures, positions) });
  } catch (err) {
    post({ type: 'error', id: job.id, message: err instanceof Error ? `${err.message}\n${err.stack ?? ''}` : String(err) });
  }
}
