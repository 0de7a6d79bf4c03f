// The storage module: the names the pages use. Row operations stay in ./db, the date functions in
// ./dates, the data hooks in ./hooks.
export { LOCAL_DATA_SCHEMA_VERSION, STORAGE_CHANGE_EVENT, STORAGE_KEYS } from './types';
export type * from './types';
export { notifyStorageChange, subscribeStorageChange } from './events';
export {
  clearActiveUid,
  clearCloseBehavior,
  getAccountProviderPreference,
  getActiveUid,
  getCloseBehavior,
  getSidebarCollapsed,
  setAccountProviderPreference,
  setActiveUid,
  setCloseBehavior,
  setSidebarCollapsed,
} from './settings';
export { getAppToken, saveAppToken } from './tokens';
export {
  addAccountsFromBinding,
  getAccountHgUid,
  getAccountRoleId,
  getAccountServerId,
  getAccounts,
  makeAccountKey,
  parseAccountKey,
  removeAccount,
  saveAccount,
  saveAccounts,
} from './accounts';
export {
  addGachaRecords,
  addWeaponRecords,
  charRecordToUnified,
  clearGachaRecords,
  clearWeaponRecords,
  generateCharRecordUid,
  generateWeaponRecordUid,
  getGachaRecords,
  getPoolTypePrefix,
  getWeaponRecords,
  saveGachaRecords,
  saveWeaponRecords,
  weaponRecordToUnified,
} from './records';
export { initStorage, needsMigration, runMigrationIfNeeded } from './migrations';
export { exportAllRecordsToCSV, exportData, importData, importRecordsFromCSV } from './exportImport';
export { storageReason } from './storageReasons';
export { calculateUnifiedStats } from '../records/stats/unified';
