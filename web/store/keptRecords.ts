// The active account's records, kept between page visits: read once, in the host's compact form,
// and read again only when a storage change says the records changed. One account at a time.
import { readCompactPaced, type SqlTable } from '../host/sql';
import { selectRecordRowsCompact } from './db';
import { subscribeStorageChange } from './events';
import { gachaColumnsToUnified, weaponColumnsToUnified } from './recordShapes';
import { getActiveUid } from './settings';
import { noteRecordsRead, noteRecordsUnread } from './storageStatus';
import { yieldToPage } from './turns';
import type { UnifiedCharRecord, UnifiedWeaponRecord } from './types';

/** One account's records in database order, each already in the unified view. */
export interface KeptRecords {
  uid: string;
  gachaRecords: UnifiedCharRecord[];
  weaponRecords: UnifiedWeaponRecord[];
}

/** The answers of a kept read, each as it arrives, for a worker that decodes its own copy. */
export interface CompactRecords {
  gacha: Promise<string>;
  weapons: Promise<string>;
}

const RECORD_KEYS: ReadonlySet<string | null> = new Set(['gachaRecords', 'weaponRecords']);

/** True when a change may have touched the records: it names them, or it names nothing. */
export function touchesRecords(keys: readonly (string | null)[] | undefined): boolean {
  return !keys || keys.length === 0 || keys.some((key) => RECORD_KEYS.has(key));
}

// Each change that touches the records starts a new generation; a read belongs to one.
let generation = 0;
subscribeStorageChange((detail) => {
  if (touchesRecords(detail?.keys)) generation++;
});

interface Entry {
  uid: string;
  generation: number;
  read: Promise<KeptRecords>;
  value: KeptRecords | null;
}
let kept: Entry | null = null;
const compactOf = new WeakMap<readonly unknown[], CompactRecords>();
let compactListener: ((compact: CompactRecords) => void) | null = null;

/**
 * Tells the listener of each read as it starts, with its compact answers to come: the statistics
 * worker starts on its own copy of each as soon as it arrives, while the other is still read and
 * before this window decodes them.
 */
export function onCompactRecords(listener: ((compact: CompactRecords) => void) | null): void {
  compactListener = listener;
}

/** The account's kept records when they are current, else null. */
export function currentKeptRecords(uid: string): KeptRecords | null {
  return kept && kept.uid === uid && kept.generation === generation ? kept.value : null;
}

/** The account's records: the kept ones while current, else one read shared by all who ask. */
export function readKeptRecords(uid: string): Promise<KeptRecords> {
  if (kept && kept.uid === uid && kept.generation === generation) return kept.read;
  const entry: Entry = { uid, generation, read: read(uid), value: null };
  kept = entry;
  entry.read.then(
    (value) => {
      entry.value = value;
      noteRecordsRead();
    },
    (err: unknown) => {
      // A failed read is tried again by the next caller; meanwhile the window tells it.
      if (kept === entry) kept = null;
      noteRecordsUnread(err);
    },
  );
  return entry.read;
}

/**
 * Starts reading the active account's records at once (at start-up, while the first views are
 * still being built); the views that ask for them later share this read. Its failure is told to
 * them when they ask. True when there was an account to read.
 */
export function prefetchActiveRecords(): boolean {
  const uid = getActiveUid();
  if (uid) readKeptRecords(uid).catch(() => {});
  return Boolean(uid);
}

/**
 * The compact answers the character list was decoded from, once: whoever takes them hands them
 * on (to the statistics worker); later callers get null.
 */
export function takeCompactRecords(gachaRecords: readonly unknown[]): CompactRecords | null {
  const compact = compactOf.get(gachaRecords) ?? null;
  compactOf.delete(gachaRecords);
  return compact;
}

const SLICE = 10_000;

// A turn for the page only when this read has held it for a while: each turn may wait a frame.
function pacer(): () => Promise<void> {
  let since = performance.now();
  return async () => {
    if (performance.now() - since < 8) return;
    await yieldToPage();
    since = performance.now();
  };
}

async function build<T>(text: string, slice: (answer: SqlTable, out: T[], from: number, to: number) => T[]): Promise<T[]> {
  const pause = pacer();
  const answer = await readCompactPaced(text, pause);
  const out: T[] = [];
  for (let from = 0; from < answer.rows; from += SLICE) {
    await pause();
    slice(answer, out, from, Math.min(answer.rows, from + SLICE));
  }
  return out;
}

async function read(uid: string): Promise<KeptRecords> {
  const compact: CompactRecords = {
    gacha: selectRecordRowsCompact('gacha_records', uid),
    weapons: selectRecordRowsCompact('weapon_records', uid),
  };
  // A failure is told to the read's callers; the listener's copy of it needs no handling.
  compact.gacha.catch(() => {});
  compact.weapons.catch(() => {});
  compactListener?.(compact);
  const [gacha, weapons] = await Promise.all([compact.gacha, compact.weapons]);
  await yieldToPage();
  const gachaRecords = await build(gacha, gachaColumnsToUnified);
  const weaponRecords = await build(weapons, weaponColumnsToUnified);
  compactOf.set(gachaRecords, compact);
  return { uid, gachaRecords, weaponRecords };
}
