import { digitsNumber } from '../../host/sql';
import { epochMs, toTimestampMs } from '../../store/dates';
import { seqNumber } from '../../store/recordShapes';
import type { UnifiedRecord } from '../../store/types';

/** Free ten-pull records stay out of pity counters, milestones and the limited armory quota. */
export function isFreePull(record: UnifiedRecord): boolean {
  return Boolean(record.isFree);
}

/** Sequence id as a number for the engine's order, as the store's newest-first order reads it: missing, blank or non-numeric gives NaN. */
export const parseSeq: (value: unknown) => number = seqNumber;

/**
 * Sequence id as the record totals read it: an empty text is 0, a missing one is NaN. Not
 * parseSeq: the totals read an id as Number() does (a blank one as 0, a flag as 1 or 0), and
 * their chronological order has always ranked such ids by it.
 */
export function convertSeq(value: unknown): number {
  if (value === undefined || value === null) return NaN;
  const n = Number(value);
  return Number.isFinite(n) ? n : NaN;
}

/**
 * toTimestampMs, with the stored form (seconds or milliseconds in at most 15 digits, which stay
 * exact as a double and inside the date range) read without building a Date.
 */
export function pullTime(value: unknown): number {
  const digits = typeof value === 'string' ? digitsNumber(value) : -1;
  return digits >= 0 ? epochMs(digits) : toTimestampMs(value);
}

let collator: Intl.Collator | undefined;
/** Same result as localeCompare in the default locale, without resolving the locale per call. */
function compareText(a: string, b: string): number {
  collator ??= new Intl.Collator();
  return collator.compare(a, b);
}

/** Reads pull times, reusing the last parse while the text repeats (a ten-pull shares one text). */
export function timeReader(): (text: unknown) => number {
  let started = false;
  let lastText: unknown;
  let lastTime = 0;
  return (text) => {
    if (!started || text !== lastText) {
      started = true;
      lastText = text;
      lastTime = pullTime(text);
    }
    return lastTime;
  };
}

/**
 * What the engine reads of a list of records, by input position, read in one visit per record.
 * Visits are what cost: records often differ in hidden shape, so a record's first field read
 * is a cache miss and every read a slow lookup. Later passes read these columns instead, and a
 * computation reads only the fields it asks for; the columns not asked for stay empty.
 */
export interface Pulls {
  records: readonly UnifiedRecord[];
  /** Parsed pull time. */
  times: Float64Array;
  /** Sequence id as a number, NaN where it reads as none. */
  seqs: Float64Array;
  rarities: number[];
  /** 1 for a pull of the free ten-pull. */
  free: Uint8Array;
  /** The pull-time value as stored. */
  texts: unknown[];
  poolIds: string[];
}

export interface PullFields {
  /** Pull time and sequence id, read by `seqOf` (default: as the pull order reads them). */
  order?: boolean;
  seqOf?: (v: unknown) => number;
  rarity?: boolean;
  free?: boolean;
  text?: boolean;
  pool?: boolean;
}

export function readPulls(records: readonly UnifiedRecord[], fields: PullFields): Pulls {
  const { order = false, seqOf = parseSeq, rarity = false, free = false, text = false, pool = false } = fields;
  const n = records.length;
  const pulls: Pulls = {
    records,
    times: new Float64Array(order ? n : 0),
    seqs: new Float64Array(order ? n : 0),
    rarities: rarity ? new Array<number>(n) : [],
    free: new Uint8Array(free ? n : 0),
    texts: text ? new Array<unknown>(n) : [],
    poolIds: pool ? new Array<string>(n) : [],
  };
  const timeOf = timeReader();
  for (let i = 0; i < n; i++) {
    const r = records[i];
    if (order || text) {
      const value = r.gachaTs;
      if (order) {
        pulls.times[i] = timeOf(value);
        pulls.seqs[i] = seqOf(r.seqId);
      }
      if (text) pulls.texts[i] = value;
    }
    if (rarity) pulls.rarities[i] = r.rarity;
    if (free && isFreePull(r)) pulls.free[i] = 1;
    if (pool) pulls.poolIds[i] = r.poolId;
  }
  return pulls;
}

/** The positions 0 … n − 1. */
export function allPositions(n: number): number[] {
  const positions = new Array<number>(n);
  for (let i = 0; i < n; i++) positions[i] = i;
  return positions;
}

/**
 * The given input positions in order: time, then sequence id when both are numbers, then (with
 * `byUid`) the record uid; remaining ties keep the given order. Newest first compares every key
 * the other way round. Returns a new list.
 */
export function sortPositions(
  positions: readonly number[],
  { records, times, seqs }: Pulls,
  byUid: boolean,
  newestFirst = false,
): number[] {
  const n = positions.length;
  const oldestFirst = (a: number, b: number): number => {
    const dt = times[a] - times[b];
    if (dt !== 0) return dt;
    const sa = seqs[a];
    const sb = seqs[b];
    // NaN never equals itself, so both ids are numbers exactly when both are self-equal.
    const bySeq = sa === sa && sb === sb ? sa - sb : 0;
    if (bySeq !== 0 || !byUid) return bySeq;
    return compareText(String(records[a].recordUid ?? ''), String(records[b].recordUid ?? ''));
  };
  const compare = newestFirst ? (a: number, b: number) => oldestFirst(b, a) : oldestFirst;
  // The records mostly arrive already in order or in the reverse order. Array sort would then
  // find one run (a strictly falling run is reversed) and stop; doing that here spares the
  // sort's own copies and gives the very same order.
  if (n >= 2) {
    const falling = compare(positions[1], positions[0]) < 0;
    let i = 2;
    if (falling) while (i < n && compare(positions[i], positions[i - 1]) < 0) i++;
    else while (i < n && compare(positions[i], positions[i - 1]) >= 0) i++;
    if (i === n) {
      const order = new Array<number>(n);
      for (let k = 0; k < n; k++) order[k] = positions[falling ? n - 1 - k : k];
      return order;
    }
    // Two rising runs (characters followed by weapons, each newest first): where the comparison is
    // a consistent order, i.e. all sequence ids are numbers or none is, merging them gives what
    // the stable sort gives.
    if (!falling) {
      let j = i + 1;
      while (j < n && compare(positions[j], positions[j - 1]) >= 0) j++;
      if (j === n && seqsAgree(positions, seqs)) return mergeRuns(positions, i, compare);
    }
  }
  // Array sort is stable: a comparison of 0 keeps the given order.
  return positions.slice().sort(compare);
}

// All sequence ids at the positions are numbers, or none is.
function seqsAgree(positions: readonly number[], seqs: Float64Array): boolean {
  let numbered = 0;
  for (let k = 0; k < positions.length; k++) if (seqs[positions[k]] === seqs[positions[k]]) numbered++;
  return numbered === 0 || numbered === positions.length;
}

// The stable merge of the rising runs [0, split) and [split, n): on a tie the first run's goes first.
function mergeRuns(positions: readonly number[], split: number, compare: (a: number, b: number) => number): number[] {
  const n = positions.length;
  const order = new Array<number>(n);
  let a = 0;
  let b = split;
  for (let k = 0; k < n; k++) {
    if (b === n || (a < split && compare(positions[b], positions[a]) >= 0)) order[k] = positions[a++];
    else order[k] = positions[b++];
  }
  return order;
}

/** Positions of all the records in pull order. */
export function pullOrder(pulls: Pulls): number[] {
  return sortPositions(allPositions(pulls.records.length), pulls, true);
}

/** The records at the given positions. */
export function recordsAt(pulls: Pulls, positions: readonly number[]): UnifiedRecord[] {
  const out = new Array<UnifiedRecord>(positions.length);
  for (let i = 0; i < positions.length; i++) out[i] = pulls.records[positions[i]];
  return out;
}

function sorted(records: readonly UnifiedRecord[], seqOf: (v: unknown) => number, byUid: boolean, newestFirst = false) {
  const pulls = readPulls(records, { order: true, seqOf });
  return recordsAt(pulls, sortPositions(allPositions(records.length), pulls, byUid, newestFirst));
}

/** Pull order: time, then numeric sequence id, then record uid. Returns a new list. */
export function orderPulls(records: readonly UnifiedRecord[]): UnifiedRecord[] {
  return sorted(records, parseSeq, true);
}

/** The looser order of the record totals: time, then sequence id; other ties keep input order. */
export function sortRecordsChronologically(records: readonly UnifiedRecord[]): UnifiedRecord[] {
  return sorted(records, convertSeq, false);
}

/** Input positions of orderNewestFirst's list. */
export function newestFirstPositions(records: readonly UnifiedRecord[]): number[] {
  return sortPositions(allPositions(records.length), readPulls(records, { order: true, seqOf: convertSeq }), false, true);
}

/** Newest first: the later time, then the larger sequence id, read as the totals read it; other ties keep input order. */
export function orderNewestFirst(records: readonly UnifiedRecord[]): UnifiedRecord[] {
  return sorted(records, convertSeq, false, true);
}
