// The storage module's interface, whole: every name of it, whether or not a page imports it (the
// settings page loads the module on demand). Row operations stay in ./db, the date functions in
// ./dates, the data hooks in ./hooks; the words of a storage problem are the shell's.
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
export { calculateUnifiedStats } from '../records/stats/unified';
