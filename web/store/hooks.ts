// Data hooks: the views' accounts and records, reloaded on the storage changes of the window
// that may touch them.
import { useCallback, useEffect, useState } from 'react';
import { getAccounts } from './accounts';
import { notifyStorageChange, subscribeStorageChange } from './events';
import { currentKeptRecords, readKeptRecords, touchesRecords, type KeptRecords } from './keptRecords';
import { getActiveUid, setActiveUid } from './settings';
import { STORAGE_KEYS, type GachaRecord, type GameAccount, type WeaponRecord } from './types';

export interface AccountsData {
  accounts: GameAccount[];
  activeUid: string | null;
  activeAccount: GameAccount | null;
  selectAccount: (uid: string) => void;
  refresh: () => void;
  loading: boolean;
}

export interface GachaRecordsData {
  gachaRecords: GachaRecord[];
  weaponRecords: WeaponRecord[];
  loading: boolean;
}

// Preferences of the window frame; no account or record depends on them.
const UI_PREFERENCE_KEYS: ReadonlySet<string | null> = new Set([STORAGE_KEYS.SIDEBAR_COLLAPSED, STORAGE_KEYS.CLOSE_BEHAVIOR]);

/** False only for a change of UI preferences alone; a change naming no keys may be anything. */
function mayTouchData(keys: readonly (string | null)[] | undefined): boolean {
  return !keys || keys.length === 0 || keys.some((key) => !UI_PREFERENCE_KEYS.has(key));
}

function useReloadCounter(crossWindow: boolean, touches: (keys: readonly (string | null)[] | undefined) => boolean): number {
  const [counter, setCounter] = useState(0);
  useEffect(() => {
    const bump = () => setCounter((n) => n + 1);
    const unsubscribe = subscribeStorageChange((detail) => {
      if (touches(detail?.keys)) bump();
    });
    // Local-storage writes of the other window arrive as the platform's storage event; a null
    // key is a clear of all of it.
    const onStorage = (event: StorageEvent) => {
      if (touches([event.key])) bump();
    };
    if (crossWindow) window.addEventListener('storage', onStorage);
    return () => {
      unsubscribe();
      if (crossWindow) window.removeEventListener('storage', onStorage);
    };
  }, [crossWindow, touches]);
  return counter;
}

// Applies a load's answer unless the view went away or a newer load began (the returned cleanup
// marks it stale); a failure is logged and ends the loading state all the same, then `failed` runs.
function applyLatest<T>(load: Promise<T>, apply: (value: T) => void, failure: string, done: () => void, failed?: () => void): () => void {
  let current = true;
  load.then(
    (value) => {
      if (!current) return;
      apply(value);
      done();
    },
    (err: unknown) => {
      if (!current) return;
      console.error(failure, err);
      done();
      failed?.();
    },
  );
  return () => {
    current = false;
  };
}

export function useAccounts(): AccountsData {
  const [accounts, setAccounts] = useState<GameAccount[]>([]);
  const [loading, setLoading] = useState(true);
  const reload = useReloadCounter(true, mayTouchData);

  useEffect(
    () => applyLatest(getAccounts(), setAccounts, '[useAccounts] Failed to load accounts:', () => setLoading(false)),
    [reload],
  );

  const activeUid = getActiveUid() || null;
  const activeAccount = accounts.find((a) => a.uid === activeUid) ?? null;
  const selectAccount = useCallback((uid: string) => setActiveUid(uid), []);
  const refresh = useCallback(() => notifyStorageChange({ reason: 'manualRefresh' }), []);
  return { accounts, activeUid, activeAccount, selectAccount, refresh, loading };
}

const NO_RECORDS: KeptRecords = { uid: '', gachaRecords: [], weaponRecords: [] };

// The pauses between reads of records that failed: doubling from the first to the last, then the last.
const RETRY_FIRST_MS = 1000;
const RETRY_LAST_MS = 5000;

// The account's kept records serve every view of the window; they are read again only after a
// change of the records (or one that names nothing), once for all the views that show them.
export function useGachaRecordsData(uid: string | null | undefined): GachaRecordsData {
  const [state, setState] = useState(() => {
    const kept = uid ? currentKeptRecords(uid) : null;
    return { records: kept ?? NO_RECORDS, loading: Boolean(uid) && kept === null };
  });
  const reload = useReloadCounter(false, touchesRecords);

  useEffect(() => {
    if (!uid) {
      // Fresh lists for each load, as for a key: views that follow the lists hear every change.
      setState({ records: { uid: '', gachaRecords: [], weaponRecords: [] }, loading: false });
      return;
    }
    const kept = currentKeptRecords(uid);
    if (kept) {
      setState({ records: kept, loading: false });
      return;
    }
    setState((s) => ({ ...s, loading: true }));
    // A failed read is tried again, at growing intervals, for as long as the view is shown: the
    // records appear once the store answers. Meanwhile the window tells the trouble.
    let stop = () => {};
    let timer: ReturnType<typeof setTimeout> | undefined;
    const attempt = (failures: number) => {
      stop = applyLatest(
        readKeptRecords(uid),
        (records) => setState({ records, loading: false }),
        '[useGachaRecordsData] Failed to load records:',
        // The last good lists stay when they are this account's; another account's are not kept.
        () =>
          setState((s) => {
            if (s.records.uid !== uid) return { records: { uid, gachaRecords: [], weaponRecords: [] }, loading: false };
            return s.loading ? { ...s, loading: false } : s;
          }),
        () => {
          timer = setTimeout(() => attempt(failures + 1), Math.min(RETRY_FIRST_MS * 2 ** failures, RETRY_LAST_MS));
        },
      );
    };
    attempt(0);
    return () => {
      stop();
      clearTimeout(timer);
    };
  }, [uid, reload]);

  // Records kept for another key (the account changed, its own not read yet) are never handed out
  // as this one's: the render that sees the new key shows it loading, not the other's lists.
  if (state.records.uid !== (uid || '')) {
    return { gachaRecords: NO_RECORDS.gachaRecords, weaponRecords: NO_RECORDS.weaponRecords, loading: Boolean(uid) };
  }
  return { gachaRecords: state.records.gachaRecords, weaponRecords: state.records.weaponRecords, loading: state.loading };
}
