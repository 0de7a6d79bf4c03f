export {
  SYNC_CHANGE_EVENT,
  SYNC_CONFIG_KEY,
  flushSyncTokens,
  getSyncConfig,
  initSyncTokens,
  isLoggedIn,
  syncStatusOf,
  updateSyncConfig,
  type SyncConfig,
  type SyncStatus,
  type SyncUser,
} from './syncConfig';
export { useSyncConfig, type SyncConfigState } from './useSyncConfig';
export { HEALTH_INTERVAL_MS, checkHealth, useServerHealth, type ServerHealth } from './health';
export { FORCE_FULL_DOWNLOAD_KEY, addForceFullDownloadUid } from './forceFullDownload';
export { API_URL_OVERRIDE_KEY, getCloudApiBase } from './apiBase';
export { CloudSyncPage } from './CloudSyncPage';
export { CloudLoginDialog } from './CloudLoginDialog';
export { LeaderboardPage } from './LeaderboardPage';
