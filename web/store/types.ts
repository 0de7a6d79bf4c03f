// Shared shapes and constants of the record store. Other subsystems import them from here.

export type AccountProvider = 'hypergryph' | 'gryphline';

/** Anything but the global service counts as the mainland one, as stored values always have. */
export function toProvider(value: unknown): AccountProvider {
  return value === 'gryphline' ? 'gryphline' : 'hypergryph';
}

/** One game role of an operator binding; stored whole with the local account. */
export interface BindingRole {
  serverId: string;
  roleId: string;
  serverName?: string;
  nickName?: string;
  level?: number | string;
  [field: string]: unknown;
}

/** One operator binding (an operator account and its roles for this game). */
export interface GameBinding {
  uid: string;
  channelName: string;
  roles?: BindingRole[] | null;
}

/** One local game account; `uid` is the account key. */
export interface GameAccount {
  uid: string;
  hgUid?: string;
  provider: AccountProvider;
  channelName: string;
  roles: BindingRole[];
  addedAt: number;
  serverId?: string;
  roleId?: string;
}

export type RecordCategory = 'character' | 'weapon';

// The record, row and unified types are the record tables' description (GACHA_TABLE and
// WEAPON_TABLE in recordShapes.ts) written out; the type check holds them to it
// (recordShapes.test.ts).

/** One character pull. */
export interface GachaRecord {
  uid: string;
  recordUid: string;
  fetchedAt: number;
  category: 'character';
  poolId: string;
  poolName: string;
  charId: string;
  charName: string;
  rarity: number;
  isNew: boolean;
  isFree: boolean;
  gachaTs: string;
  seqId: string;
}

/** One weapon pull. */
export interface WeaponRecord {
  uid: string;
  recordUid: string;
  fetchedAt: number;
  category: 'weapon';
  poolId: string;
  poolName: string;
  weaponId: string;
  weaponName: string;
  weaponType: string;
  rarity: number;
  isNew: boolean;
  gachaTs: string;
  seqId: string;
}

interface UnifiedBase {
  uid: string;
  recordUid: string;
  fetchedAt: number;
  poolId: string;
  poolName: string;
  rarity: number;
  isNew: boolean;
  gachaTs: string;
  seqId: string;
  itemName: string;
}

// Each variant names the other's fields as absent, so code may read them without narrowing first.
export interface UnifiedCharRecord extends UnifiedBase {
  category: 'character';
  charId: string;
  charName: string;
  isFree: boolean;
  weaponId?: undefined;
  weaponName?: undefined;
  weaponType?: undefined;
}

export interface UnifiedWeaponRecord extends UnifiedBase {
  category: 'weapon';
  weaponId: string;
  weaponName: string;
  weaponType: string;
  charId?: undefined;
  charName?: undefined;
  isFree?: undefined;
}

/** A character or weapon pull with its item name; what the records and statistics pages work on. */
export type UnifiedRecord = UnifiedCharRecord | UnifiedWeaponRecord;

/** A character pull as the operator sends it (fields passed on as received). */
export interface CharPoolRecordItem {
  seqId: string;
  poolId: string;
  poolName: string;
  charId: string;
  charName: string;
  rarity: number;
  isNew: boolean;
  isFree: boolean;
  gachaTs: string | number;
}

/** A weapon pull as the operator sends it. */
export interface WeaponPoolRecordItem {
  seqId: string;
  poolId: string;
  poolName: string;
  weaponId: string;
  weaponName: string;
  weaponType: string;
  rarity: number;
  isNew: boolean;
  gachaTs: string | number;
}

// Rows: field names are the column names.

export interface AccountRow {
  uid: string;
  hg_uid: string | null;
  provider: string | null;
  channel_name: string;
  roles: string;
  added_at: number;
}

export interface GachaRow {
  record_uid: string;
  uid: string;
  pool_id: string;
  pool_name: string;
  char_id: string;
  char_name: string;
  rarity: number;
  is_new: number;
  is_free: number;
  gacha_ts: string;
  seq_id: string;
  fetched_at: number;
  category: string;
}

export interface WeaponRow {
  record_uid: string;
  uid: string;
  pool_id: string;
  pool_name: string;
  weapon_id: string;
  weapon_name: string;
  weapon_type: string;
  rarity: number;
  is_new: number;
  gacha_ts: string;
  seq_id: string;
  fetched_at: number;
  category: string;
}

export interface CleanupResult {
  charDeleted: number;
  weaponDeleted: number;
}

export const STORAGE_KEYS = {
  TOKEN: 'qlmr.token',
  TOKEN_BY_PROVIDER_PREFIX: 'qlmr.token.',
  ACCOUNT_PROVIDER: 'qlmr.accountProvider',
  ACTIVE_UID: 'qlmr.activeUid',
  SIDEBAR_COLLAPSED: 'qlmr.sidebarCollapsed',
  LOCAL_SCHEMA_VERSION: 'qlmr.local_data_schema_version',
  MIGRATION_COMPLETED: 'qlmr.sqlite_migration_completed',
  CLOSE_BEHAVIOR: 'qlmr.closeBehavior',
  ACCOUNTS_LEGACY: 'qlmr.accounts',
  GACHA_RECORDS_LEGACY: 'qlmr.gachaRecords',
  WEAPON_RECORDS_LEGACY: 'qlmr.weaponRecords',
} as const;

export const LOCAL_DATA_SCHEMA_VERSION = 3;
export const STORAGE_CHANGE_EVENT = 'qlmr:storage_change';

export type StorageChangeReason =
  | 'saveAppToken'
  | 'setAccountProviderPreference'
  | 'setActiveUid'
  | 'clearActiveUid'
  | 'setCloseBehavior'
  | 'clearCloseBehavior'
  | 'setSidebarCollapsed'
  | 'saveAccount'
  | 'saveAccounts'
  | 'removeAccount'
  | 'migrateAccountKeyFormat'
  | 'saveGachaRecords'
  | 'addGachaRecords'
  | 'clearGachaRecords'
  | 'saveWeaponRecords'
  | 'addWeaponRecords'
  | 'clearWeaponRecords'
  | 'importData'
  | 'importCSV'
  | 'manualRefresh'
  | 'cloudSync';

export interface StorageChangeDetail {
  /** Milliseconds since the epoch at dispatch. */
  at: number;
  /** Logical names ("accounts", "gachaRecords", "weaponRecords") or local-storage keys. */
  keys?: string[];
  reason: StorageChangeReason;
}

export type CloseBehavior = 'minimize' | 'exit';

/** The JSON backup. */
export interface ExportData {
  schemaVersion: number;
  exportedAt: number;
  accounts: GameAccount[];
  records: GachaRecord[];
  weaponRecords?: WeaponRecord[] | null;
}

/** One entry of an import file that was refused: nothing of it was stored. */
export interface ImportRefusal {
  /** The list the entry stands in (JSON), or "line" for a line of a CSV table. */
  entry: 'account' | 'character' | 'weapon' | 'line';
  /** Its place: the 1-based position in its list, or the line number counted from the header. */
  at: number;
  /** The field that is missing or of the wrong type; null when the problem is the entry's whole. */
  field: string | null;
  /** "cells": fewer cells than the header; "category": neither character nor weapon; "parse": unreadable. */
  problem: 'missing' | 'type' | 'cells' | 'category' | 'parse';
}

export interface ImportRefusals {
  /** How many entries of the file were refused. */
  refused: number;
  /** The first of them, in file order (at most IMPORT_REASONS_KEPT). */
  reasons: ImportRefusal[];
  /** How many passed the check, stored now or already stored: with none, nothing could be stored. */
  accepted: number;
}

export interface ImportDataResult extends ImportRefusals {
  /** Accounts of the file, new or already stored (refused entries are counted in `refused`). */
  accounts: number;
  /** Records actually stored (new by record uid). */
  charRecords: number;
  weaponRecords: number;
}

export interface CsvImportResult extends ImportRefusals {
  charRecords: number;
  weaponRecords: number;
  /** Why the file as a whole is no table this program reads; nothing was stored then. */
  errors: string[];
}

export interface LegacyMigrationResult {
  accounts: number;
  charRecords: number;
  weaponRecords: number;
  /** False when a step failed; the move is then tried again at the next start. */
  complete: boolean;
}

export interface StorageInitResult {
  migrated: boolean;
  cleanedUp: CleanupResult;
}
