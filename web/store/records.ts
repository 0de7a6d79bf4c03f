// Pull records: their record uids and the repository operations (read; store, add fetched items
// and clear, each announcing its change). The mapping between models and rows and the unified view
// live in ./recordShapes, and are named here too for the callers that reach them through this
// module.
import {
  RecordInsertError,
  type InsertOptions,
  deleteGachaRows,
  deleteWeaponRows,
  insertGachaRows,
  insertWeaponRows,
  makeRecordUid,
  selectGachaRows,
  selectWeaponRows,
} from './db';
import { notifyStorageChange } from './events';
import { recordProblem, type RecordProblem } from './recordCheck';
import {
  gachaRecordToRow,
  gachaRowToRecord,
  sortRecordsNewestFirst,
  weaponRecordToRow,
  weaponRowToRecord,
} from './recordShapes';
import type { CharPoolRecordItem, GachaRecord, GachaRow, StorageChangeReason, WeaponPoolRecordItem, WeaponRecord, WeaponRow } from './types';

export {
  charRecordToUnified,
  gachaRecordToRow,
  gachaRowToRecord,
  getPoolTypePrefix,
  NewestFirstKeys,
  sortRecordsNewestFirst,
  weaponRecordToRow,
  weaponRecordToUnified,
  weaponRowToRecord,
} from './recordShapes';

type WithSeqId = { seqId: string | number };

export function generateCharRecordUid(uid: string, record: WithSeqId): string {
  return makeRecordUid('character', uid, record.seqId);
}

export function generateWeaponRecordUid(uid: string, record: WithSeqId): string {
  return makeRecordUid('weapon', uid, record.seqId);
}

// Records are stored oldest first, so a store that stops part-way never leaves older pulls
// missing behind newer stored ones (the next import stops at the newest stored pull).
function oldestFirst<T extends { gachaTs: unknown; seqId: unknown }>(records: readonly T[]): T[] {
  return sortRecordsNewestFirst(records).reverse();
}

type AnyRecord = GachaRecord | WeaponRecord;

// What differs between the two record kinds.
interface RecordKind<Rec extends AnyRecord, Row, Item> {
  key: 'gachaRecords' | 'weaponRecords';
  category: Rec['category'];
  recordUid: (uid: string, item: Item) => string;
  toRow: (record: Rec) => Row;
  fromRow: (row: Row) => Rec;
  select: (uid?: string | null) => Promise<Row[]>;
  insert: (rows: readonly Row[], options?: InsertOptions) => Promise<number>;
  remove: (uid: string) => Promise<void>;
  reasons: { save: StorageChangeReason; add: StorageChangeReason; clear: StorageChangeReason };
}

const CHARACTERS: RecordKind<GachaRecord, GachaRow, CharPoolRecordItem> = {
  key: 'gachaRecords',
  category: 'character',
  recordUid: generateCharRecordUid,
  toRow: gachaRecordToRow,
  fromRow: gachaRowToRecord,
  select: selectGachaRows,
  insert: insertGachaRows,
  remove: deleteGachaRows,
  reasons: { save: 'saveGachaRecords', add: 'addGachaRecords', clear: 'clearGachaRecords' },
};

const WEAPONS: RecordKind<WeaponRecord, WeaponRow, WeaponPoolRecordItem> = {
  key: 'weaponRecords',
  category: 'weapon',
  recordUid: generateWeaponRecordUid,
  toRow: weaponRecordToRow,
  fromRow: weaponRowToRecord,
  select: selectWeaponRows,
  insert: insertWeaponRows,
  remove: deleteWeaponRows,
  reasons: { save: 'saveWeaponRecords', add: 'addWeaponRecords', clear: 'clearWeaponRecords' },
};

// Inserts rows and announces it: always, or only when a row went in. When some rows failed, the
// rows that did go in are announced too before the error reaches the caller.
async function insertAndNotify<Rec extends AnyRecord, Row, Item>(
  kind: RecordKind<Rec, Row, Item>,
  rows: Row[],
  reason: StorageChangeReason,
  options: InsertOptions & { always: boolean },
): Promise<number> {
  const notify = () => notifyStorageChange({ keys: [kind.key], reason });
  try {
    const inserted = await kind.insert(rows, options);
    if (options.always || inserted > 0) notify();
    return inserted;
  } catch (err) {
    if (err instanceof RecordInsertError && err.inserted > 0) notify();
    throw err;
  }
}

async function getRecords<Rec extends AnyRecord, Row, Item>(
  kind: RecordKind<Rec, Row, Item>,
  uid?: string | null,
): Promise<Rec[]> {
  return (await kind.select(uid)).map(kind.fromRow);
}

function saveRecords<Rec extends AnyRecord, Row, Item>(
  kind: RecordKind<Rec, Row, Item>,
  records: readonly Rec[],
): Promise<number> {
  return insertAndNotify(kind, oldestFirst(records).map(kind.toRow), kind.reasons.save, { always: true });
}

/** A fetched item that can never be stored: named by its sequence id, never by its values. */
export interface RefusedItem extends RecordProblem {
  seqId: string | null;
}

export interface AddOptions {
  /** Told of each refused item, before anything is stored. */
  onRefused?: (refused: RefusedItem) => void;
}

// Every record of one call gets the same fetch time. An item that lacks a field or has one of the
// wrong type is refused before the store and does not hold up the others. A row that still fails
// (busy, full, I/O) ends the call there: the rows stored so far are all older than those not stored.
function addRecords<Rec extends AnyRecord, Row, Item extends object>(
  kind: RecordKind<Rec, Row, Item>,
  uid: string,
  items: readonly Item[],
  options: AddOptions = {},
): Promise<number> {
  if (items.length === 0) return Promise.resolve(0);
  const fetchedAt = Date.now();
  const records: Rec[] = [];
  for (const item of items) {
    const record = { ...item, uid, recordUid: kind.recordUid(uid, (item ?? {}) as Item), fetchedAt, category: kind.category } as unknown as Rec;
    const problem = recordProblem(kind.category, record);
    if (problem === null) records.push(record);
    else options.onRefused?.({ ...problem, seqId: seqIdText((item as { seqId?: unknown } | null)?.seqId) });
  }
  if (records.length === 0) return Promise.resolve(0);
  return insertAndNotify(kind, oldestFirst(records).map(kind.toRow), kind.reasons.add, { always: false, stopAtFailure: true });
}

const seqIdText = (seqId: unknown) => (typeof seqId === 'string' || typeof seqId === 'number' ? String(seqId) : null);

async function clearRecords<Rec extends AnyRecord, Row, Item>(
  kind: RecordKind<Rec, Row, Item>,
  uid: string,
): Promise<void> {
  await kind.remove(uid);
  notifyStorageChange({ keys: [kind.key], reason: kind.reasons.clear });
}

/** The account's records, or every account's without a key, newest first in database order. */
export const getGachaRecords = (uid?: string | null) => getRecords(CHARACTERS, uid);
/** Stores the records that are new by record uid; returns how many went in. */
export const saveGachaRecords = (records: readonly GachaRecord[]) => saveRecords(CHARACTERS, records);
/** Stores freshly fetched operator items of one account; returns how many went in. */
export const addGachaRecords = (uid: string, items: readonly CharPoolRecordItem[], options?: AddOptions) =>
  addRecords(CHARACTERS, uid, items, options);
export const clearGachaRecords = (uid: string) => clearRecords(CHARACTERS, uid);

export const getWeaponRecords = (uid?: string | null) => getRecords(WEAPONS, uid);
export const saveWeaponRecords = (records: readonly WeaponRecord[]) => saveRecords(WEAPONS, records);
export const addWeaponRecords = (uid: string, items: readonly WeaponPoolRecordItem[], options?: AddOptions) =>
  addRecords(WEAPONS, uid, items, options);
export const clearWeaponRecords = (uid: string) => clearRecords(WEAPONS, uid);
