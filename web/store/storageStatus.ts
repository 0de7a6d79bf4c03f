// What the window knows of its database's health: the trouble the last store calls met (the file
// cannot be opened, read or written, and why) and whether it is open read-only. The main window's
// notice and the pages' empty states read it, so that a store in trouble never looks like an empty
// first start.
import { useSyncExternalStore } from 'react';
import { errorText } from '../host/core';
import { storageProblem, type StorageProblem } from './storageReasons';

export type StorageAccess = 'open' | 'read' | 'write';

export interface StorageTrouble {
  problem: StorageProblem;
  /** What failed: opening the database, reading it, or writing to it. */
  during: StorageAccess;
  /** The database file, once the host has named it. */
  path: string | null;
  /** The file is open read-only: what is stored can be shown, nothing can be written. */
  readOnly: boolean;
}

let path: string | null = null;
let readOnly = false;
// A file found damaged once open is never written again in this window, whatever later calls
// manage. (One that fails to open is not open: every call tries the opening again.)
let damage: string | null = null;
// What the last calls met; and, apart from it, the trouble of an account's records that could not
// be read, which lasts until a read of them works (other calls that work do not show them).
let trouble: StorageTrouble | null = null;
let unread: StorageTrouble | null = null;
let shown: StorageTrouble | null = null;
const listeners = new Set<() => void>();

const same = (a: StorageTrouble | null, b: StorageTrouble | null) =>
  a === b || (a !== null && b !== null && a.problem === b.problem && a.during === b.during && a.path === b.path && a.readOnly === b.readOnly);
const isReadOnlyState = (t: StorageTrouble | null) => t !== null && t.readOnly && t.problem === 'readOnly';

function show(): void {
  // A database that cannot be opened comes first, then records that cannot be read (a write that
  // failed meanwhile does not make the pages' empty lists pass for the store's), then the rest.
  const next = trouble?.during === 'open' && !isReadOnlyState(trouble) ? trouble : (unread ?? trouble);
  if (same(next, shown)) return;
  shown = next;
  for (const listener of Array.from(listeners)) listener();
}

function set(next: StorageTrouble | null): void {
  if (same(next, trouble)) return;
  trouble = next;
  show();
}

// The state left when nothing is failing: read-only stays told as long as the file is open so.
const settled = (): StorageTrouble | null => (readOnly ? { problem: 'readOnly', during: 'open', path, readOnly } : null);

/** The current trouble, or null when the database works. */
export function getStorageTrouble(): StorageTrouble | null {
  return shown;
}

/** Calls back whenever the trouble changes; returns the unsubscribe function. */
export function subscribeStorageTrouble(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The current trouble in a component; it renders again when the trouble changes. */
export function useStorageTrouble(): StorageTrouble | null {
  return useSyncExternalStore(subscribeStorageTrouble, getStorageTrouble, getStorageTrouble);
}

/** True while what is stored cannot be shown at all: the lists the pages get are not the store's. */
export function storageUnreadable(t: StorageTrouble | null = shown): boolean {
  return t !== null && t.during !== 'write' && !isReadOnlyState(t);
}

// Reports from the database module.

export function noteDatabasePath(url: string): void {
  path = url.startsWith('sqlite:') ? url.slice('sqlite:'.length) : url;
}

export function noteOpened(isReadOnly: boolean): void {
  readOnly = isReadOnly;
  if (damage === null) set(settled());
}

function logFailure(err: unknown, during: StorageAccess): void {
  console.error(`[storage] ${during === 'open' ? '打开' : during === 'read' ? '读取' : '写入'}数据库失败 (${path ?? '?'}):`, errorText(err));
}

/** A failure of the store's calls; ignored unless it is one of storage. */
export function noteFailure(err: unknown, during: StorageAccess): void {
  const problem = storageProblem(err);
  if (problem === null) return;
  logFailure(err, during);
  if (problem === 'damaged' && during !== 'open') damage ??= errorText(err);
  // A read-only file refusing a write is the state already told.
  if (problem === 'readOnly' && readOnly) return set(settled());
  if (damage !== null && problem !== 'damaged') return;
  set({ problem, during, path, readOnly });
}

/**
 * A read of an account's records failed: whatever the reason, what is stored cannot be shown, so it
 * is told as trouble reading (one without a storage reason as 'unknown') until noteRecordsRead.
 */
export function noteRecordsUnread(err: unknown): void {
  const problem = storageProblem(err);
  // One with a storage reason was logged by its call.
  if (problem === null) logFailure(err, 'read');
  unread = { problem: problem ?? 'unknown', during: 'read', path, readOnly };
  show();
}

/** A read of an account's records worked. */
export function noteRecordsRead(): void {
  unread = null;
  show();
}

/** A call that worked clears the trouble it could have met: a write clears reads' too. */
export function noteSuccess(during: Exclude<StorageAccess, 'open'>): void {
  if (!trouble || damage !== null || trouble.during === 'open') return;
  if (trouble.during === during || during === 'write') set(settled());
}

/** Why no write may be tried, when one must not be: the file was found damaged. */
export function writeRefusal(): string | null {
  return damage;
}
