import { useCallback, useEffect, useMemo, useState } from 'react';
import { SYNC_CHANGE_EVENT, SYNC_CONFIG_KEY, getSyncConfig, isLoggedIn, syncStatusOf, type SyncConfig, type SyncStatus, type SyncUser } from './syncConfig';

export interface SyncConfigState {
  config: SyncConfig;
  status: SyncStatus;
  user: SyncUser | null;
  isLoggedIn: boolean;
  accessToken: string | null;
  autoSync: boolean;
  lastSyncAt: string | null;
  lastCheckedAt: string | null;
  syncError: string | null;
  /** Reads the stored configuration again. */
  refresh: () => void;
}

/** Follows the stored configuration: changes in this window and, through local storage, in the other. */
export function useSyncConfig(): SyncConfigState {
  const [config, setConfig] = useState<SyncConfig>(getSyncConfig);
  const refresh = useCallback(() => setConfig(getSyncConfig()), []);

  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      // A null key is a clear() of the whole storage.
      if (event.key === SYNC_CONFIG_KEY || event.key === null) refresh();
    };
    window.addEventListener(SYNC_CHANGE_EVENT, refresh);
    window.addEventListener('storage', onStorage);
    // Catch a change made between the first render and this effect.
    refresh();
    return () => {
      window.removeEventListener(SYNC_CHANGE_EVENT, refresh);
      window.removeEventListener('storage', onStorage);
    };
  }, [refresh]);

  return useMemo(
    () => ({
      config,
      status: syncStatusOf(config),
      user: config.user,
      isLoggedIn: isLoggedIn(config),
      accessToken: config.accessToken,
      autoSync: config.autoSync,
      lastSyncAt: config.lastSyncAt,
      lastCheckedAt: config.lastCheckedAt,
      syncError: config.syncError,
      refresh,
    }),
    [config, refresh],
  );
}
