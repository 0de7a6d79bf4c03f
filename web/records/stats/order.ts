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

interface Keyed {
  record: UnifiedRecord;
  ts: number;
  seq: number;
}

// Keys are computed once per record: parsing times inside the comparator would repeat it
// log n times for every record.
function keyed(records: readonly UnifiedRecord[], seqOf: (v: unknown) => number): Keyed[] {
  const out = new Array<Keyed>(records.length);
  for (let i = 0; i < records.length; i++) {
    const record = records[i];
    out[i] = { record, ts: toTimestampMs(record.gachaTs), seq: seqOf(record.seqId) };
  }
  return out;
}

function pullOrder(a: Keyed, b: Keyed): number {
  if (a.ts !== b.ts) return a.ts - b.ts;
  // NaN never equals itself, so both ids parsed exactly when both are self-equal.
  if (a.seq === a.seq && b.seq === b.seq && a.seq !== b.seq) return a.seq - b.seq;
  return compareText(String(a.record.recordUid ?? ''), String(b.record.recordUid ?? ''));
}

/** Records oldest first with their parsed pull times, in the same order. */
export interface TimedPulls {
  records: UnifiedRecord[];
  times: number[];
}

export function orderPullsTimed(records: readonly UnifiedRecord[]): TimedPulls {
  const keys = keyed(records, parseSeq).sort(pullOrder);
  const ordered = new Array<UnifiedRecord>(keys.length);
  const times = new Array<number>(keys.length);
  for (let i = 0; i < keys.length; i++) {
    ordered[i] = keys[i].record;
    times[i] = keys[i].ts;
  }
  return { records: ordered, times };
}

/** Pull order: time, then numeric sequence id, then record uid. Returns a new list. */
export function orderPulls(records: readonly UnifiedRecord[]): UnifiedRecord[] {
  return orderPullsTimed(records).records;
}

/** The looser order of the record totals: time, then sequence id; other ties keep input order. */
export function sortRecordsChronologically(records: readonly UnifiedRecord[]): UnifiedRecord[] {
  return keyed(records, convertSeq)
    .sort((a, b) => {
      if (a.ts !== b.ts) return a.ts - b.ts;
      if (a.seq === a.seq && b.seq === b.seq) return a.seq - b.seq;
      return 0;
    })
    .map((k) => k.record);
}
