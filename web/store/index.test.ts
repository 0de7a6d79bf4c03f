import { describe, expect, it } from 'vitest';
import * as store from './index';

describe('the storage module', () => {
  it('exports exactly the names of its interface', () => {
    expect(Object.keys(store).sort()).toEqual(
      [
        'LOCAL_DATA_SCHEMA_VERSION', 'STORAGE_CHANGE_EVENT', 'STORAGE_KEYS', 'addAccountsFromBinding', 'addGachaRecords',
        'addWeaponRecords', 'calculateUnifiedStats', 'charRecordToUnified', 'clearActiveUid', 'clearCloseBehavior', 'clearGachaRecords',
        'clearWeaponRecords', 'exportAllRecordsToCSV', 'exportData', 'generateCharRecordUid', 'generateWeaponRecordUid',
        'getAccountHgUid', 'getAccountProviderPreference', 'getAccountRoleId', 'getAccountServerId', 'getAccounts',
        'getActiveUid', 'getAppToken', 'getCloseBehavior', 'getGachaRecords', 'getPoolTypePrefix', 'getSidebarCollapsed',
        'getWeaponRecords', 'importData', 'importRecordsFromCSV', 'initStorage', 'makeAccountKey', 'needsMigration',
        'notifyStorageChange', 'parseAccountKey', 'removeAccount', 'runMigrationIfNeeded', 'saveAccount', 'saveAccounts',
        'saveAppToken', 'saveGachaRecords', 'saveWeaponRecords', 'setAccountProviderPreference', 'setActiveUid',
        'setCloseBehavior', 'setSidebarCollapsed', 'subscribeStorageChange', 'weaponRecordToUnified',
      ].sort(),
    );
    expect([store.LOCAL_DATA_SCHEMA_VERSION, store.STORAGE_CHANGE_EVENT]).toEqual([3, 'qlmr:storage_change']);
  });
});
