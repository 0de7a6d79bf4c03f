// The storage module: the names the pages use. Row operations stay in ./db.
export { LOCAL_DATA_SCHEMA_VERSION, STORAGE_CHANGE_EVENT, STORAGE_KEYS } from './types';
export type * from './types';
export { charRecordToUnified, generateCharRecordUid, generateWeaponRecordUid, getPoolTypePrefix, weaponRecordToUnified } from './records';
