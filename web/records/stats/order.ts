import { toTimestampMs } from '../../store/dates';
import type { UnifiedRecord } from '../../store/types';

/** Free ten-pull records stay out of pity counters, milestones and the limited armory quota. */
export function isFreePull(record: UnifiedRecord): boolean {
  return Boolean(record.isFree);
}

/** Sequence id as a number for the engine's order: missing, blank or non-numeric gives NaN. */
function parseSeq(value: unknown): number {
  if (value === undefined || value === null) return NaN;
  const text = String(value).trim();
  if (text === '') return NaN;
  const n = Number(text);
  return Number.isFinite(n) ? n : NaN;
}

/** Sequence id as the record totals read it: an empty text is 0, a missing one is NaN. */
function convertSeq(value: unknown): number {
  if (value === undefined || value === null) return NaN;
  const n = Number(value);
  return Number.isFinite(n) ? n : NaN;
}

let collator: Intl.Collator | undefined;
/** Same result as localeCompare in the default locale, without resolving the locale per call. */
function compareText(a: string, b: string): number {
  collator ??= new Intl.Collator();
  return collator.compare(a, b);
}

// Keys are computed once per record: parsing times inside the comparator would repeat it
// log n times for every record. The records of one ten-pull share their time text and arrive
// side by side, so the previous text's time is reused when the text repeats.
// Returns the input positions in sorted order and the parsed time of every input position.
// Newest first compares every key the other way; ties still keep the input order.
function sortPositions(
  records: readonly UnifiedRecord[],
  seqOf: (v: unknown) => number,
  lastByUid: boolean,
  newestFirst = false,
): { order: number[]; times: Float64Array } {
  const n = records.length;
  const times = new Float64Array(n);
  const seqs = new Float64Array(n);
  const order = new Array<number>(n);
  let lastText: unknown;
  let lastTime = 0;
  for (let i = 0; i < n; i++) {
    const record = records[i];
    const text = record.gachaTs;
    if (i === 0 || text !== lastText) {
      lastText = text;
      lastTime = toTimestampMs(text);
    }
    times[i] = lastTime;
    seqs[i] = seqOf(record.seqId);
    order[i] = i;
  }
  const oldestFirst = (a: number, b: number): number => {
    const dt = times[a] - times[b];
    if (dt !== 0) return dt;
    const sa = seqs[a];
    const sb = seqs[b];
    // NaN never equals itself, so both ids are numbers exactly when both are self-equal.
    const bySeq = sa === sa && sb === sb ? sa - sb : 0;
    if (bySeq !== 0 || !lastByUid) return bySeq;
    return compareText(String(records[a].recordUid ?? ''), String(records[b].recordUid ?? ''));
  };
  // Array sort is stable: a comparison of 0 keeps the input order.
  order.sort(newestFirst ? (a, b) => oldestFirst(b, a) : oldestFirst);
  return { order, times };
}

/** Records oldest first with their parsed pull times, in the same order. */
export interface TimedPulls {
  records: UnifiedRecord[];
  times: number[];
}

export function orderPullsTimed(records: readonly UnifiedRecord[]): TimedPulls {
  const { order, times } = sortPositions(records, parseSeq, true);
  const ordered = new Array<UnifiedRecord>(order.length);
  const orderedTimes = new Array<number>(order.length);
  for (let i = 0; i < order.length; i++) {
    ordered[i] = records[order[i]];
    orderedTimes[i] = times[order[i]];
  }
  return { records: ordered, times: orderedTimes };
}

/** Pull order: time, then numeric sequence id, then record uid. Returns a new list. */
export function orderPulls(records: readonly UnifiedRecord[]): UnifiedRecord[] {
  return orderPullsTimed(records).records;
}

/** The looser order of the record totals: time, then sequence id; other ties keep input order. */
export function sortRecordsChronologically(records: readonly UnifiedRecord[]): UnifiedRecord[] {
  return sortPositions(records, convertSeq, false).order.map((i) => records[i]);
}

/** Newest first: the later time, then the larger sequence id, read as the totals read it; other ties keep input order. */
export function orderNewestFirst(records: readonly UnifiedRecord[]): UnifiedRecord[] {
  return sortPositions(records, convertSeq, false, true).order.map((i) => records[i]);
}
