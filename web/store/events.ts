// The storage change event: every write through the store announces itself in its window.
import { STORAGE_CHANGE_EVENT, type StorageChangeDetail } from './types';

/** Dispatches the event with `at` = now; listeners run before this returns. */
export function notifyStorageChange(detail: Omit<StorageChangeDetail, 'at'>): void {
  if (typeof window === 'undefined') return;
  const full: StorageChangeDetail = { at: Date.now(), ...detail };
  window.dispatchEvent(new CustomEvent<StorageChangeDetail>(STORAGE_CHANGE_EVENT, { detail: full }));
}

/** Calls back with the detail of each event of this window; returns the unsubscribe function. */
export function subscribeStorageChange(callback: (detail: StorageChangeDetail) => void): () => void {
  if (typeof window === 'undefined') return () => {};
  const listener = (event: Event) => callback((event as CustomEvent<StorageChangeDetail>).detail);
  window.addEventListener(STORAGE_CHANGE_EVENT, listener);
  return () => window.removeEventListener(STORAGE_CHANGE_EVENT, listener);
}
