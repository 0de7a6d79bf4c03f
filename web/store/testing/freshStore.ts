// A fresh page for a store test: empty local storage, a real SQLite behind a fake host, and store
// modules loaded anew (the window's connection state starts empty).
import { afterEach, beforeEach, vi } from 'vitest';
import { subscribeStorageChange } from '../events';
import type { StorageChangeDetail } from '../types';
import { installSqlHost, type SqlHostOptions } from './sqlHost';

export async function openFreshStore(options: SqlHostOptions = {}) {
  vi.resetModules();
  localStorage.clear();
  const sql = installSqlHost(options);
  return {
    sql,
    db: await import('../db'),
    accounts: await import('../accounts'),
    records: await import('../records'),
    migrations: await import('../migrations'),
    io: await import('../exportImport'),
    settings: await import('../settings'),
    tokens: await import('../tokens'),
  };
}

export type FreshStore = Awaited<ReturnType<typeof openFreshStore>>;

/** Collects the storage change events of the window until stopped. */
export function captureStorageChanges() {
  const seen: StorageChangeDetail[] = [];
  const stop = subscribeStorageChange((detail) => seen.push(detail));
  return { seen, reasons: () => seen.map((d) => d.reason), stop };
}

/** Gives each test of the enclosing block a fresh store and a capture of its storage changes. */
export function freshStoreEachTest() {
  const t = {} as { s: FreshStore; changes: ReturnType<typeof captureStorageChanges> };
  beforeEach(async () => {
    t.s = await openFreshStore();
    t.changes = captureStorageChanges();
  });
  afterEach(() => {
    t.changes.stop();
    t.s.sql.uninstall();
    vi.useRealTimers();
  });
  return t;
}
