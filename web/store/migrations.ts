// Start-up work on the store: the one-time move of legacy local-storage data into SQLite, the
// account-key migration to the current schema version, and the duplicate clean-up.
import { bareKeyHgUid, makeAccountKey } from './accounts';
import { cleanupLocalDuplicates, deleteAccountRow, getDb, insertGachaRows, insertWeaponRows, rekeyRecordRows, upsertAccountRow } from './db';
import { notifyStorageChange } from './events';
import { GACHA_TABLE, WEAPON_TABLE, type ColumnContent, type RecordTableDescription } from './recordShapes';
import { getActiveUid } from './settings';
import {
  LOCAL_DATA_SCHEMA_VERSION,
  STORAGE_KEYS,
  type GachaRow,
  type LegacyMigrationResult,
  type StorageInitResult,
  type WeaponRow,
} from './types';

const LEGACY_KEYS = [STORAGE_KEYS.ACCOUNTS_LEGACY, STORAGE_KEYS.GACHA_RECORDS_LEGACY, STORAGE_KEYS.WEAPON_RECORDS_LEGACY];
const LEGACY_BATCH = 200;

type Legacy = Record<string, unknown>;

/** Absent or null. */
function missing(value: unknown): boolean {
  return value === null || value === undefined;
}

/** Not absent, null, false, 0 or the empty text. */
function isSet(value: unknown): boolean {
  return !missing(value) && value !== false && value !== 0 && value !== '';
}

function readLegacy(key: string): string | null {
  const value = localStorage.getItem(key);
  return value ? value : null;
}

function parseLegacyList(text: string): Legacy[] {
  const value: unknown = JSON.parse(text);
  return Array.isArray(value) ? value.filter((e): e is Legacy => typeof e === 'object' && e !== null) : [];
}

// Exported with the migrations' other operations, though only the steps below use it here.
export function chunkArray<T>(list: readonly T[], size: number): T[][] {
  const chunks: T[][] = [];
  for (let i = 0; i < list.length; i += size) chunks.push(list.slice(i, i + size));
  return chunks;
}

export function getLocalSchemaVersion(): number {
  try {
    const version = Number.parseInt(localStorage.getItem(STORAGE_KEYS.LOCAL_SCHEMA_VERSION) ?? '', 10);
    return Number.isFinite(version) && version > 0 ? version : 1;
  } catch {
    return 1;
  }
}

export function setLocalSchemaVersion(version: number): void {
  try {
    localStorage.setItem(STORAGE_KEYS.LOCAL_SCHEMA_VERSION, String(version));
  } catch {
    // the next start tries again
  }
}

export function isMigrationCompleted(): boolean {
  try {
    return localStorage.getItem(STORAGE_KEYS.MIGRATION_COMPLETED) === 'true';
  } catch {
    return false;
  }
}

export function markMigrationCompleted(): void {
  try {
    localStorage.setItem(STORAGE_KEYS.MIGRATION_COMPLETED, 'true');
  } catch {
    // the next start tries again
  }
}

export function needsMigration(): boolean {
  if (isMigrationCompleted()) return false;
  if (LEGACY_KEYS.every((key) => !readLegacy(key))) {
    markMigrationCompleted();
    return false;
  }
  return true;
}

function legacyHgUid(entry: Legacy): string | null {
  return missing(entry.hgUid) ? bareKeyHgUid(entry.uid) : String(entry.hgUid);
}

function text(value: unknown): string {
  return missing(value) ? '' : (value as string);
}

// A legacy entry's field as its column takes it, by what the column holds: a missing text is
// empty, a missing integer 0, a missing fetch time the move's own time, a flag 1 or 0.
const LEGACY_VALUE: Record<Exclude<ColumnContent, 'kind'>, (value: unknown, now: number) => unknown> = {
  key: (value) => value,
  seq: (value) => value,
  text,
  pullTime: text,
  integer: (value) => (missing(value) ? 0 : value),
  fetchTime: (value, now) => (missing(value) ? now : value),
  flag: (value) => (isSet(value) ? 1 : 0),
};

const bothTables = (column: string) => [GACHA_TABLE, WEAPON_TABLE].every((t) => t.columns.some(([c]) => c === column));

// The rows of legacy entries of the table. The columns both tables have come first, then the
// table's own, the category last: a row's first column that its table cannot take is named so.
function legacyRows(table: RecordTableDescription) {
  const rank = ([column, , , content]: RecordTableDescription['columns'][number]) => (content === 'kind' ? 2 : bothTables(column) ? 0 : 1);
  const columns = [...table.columns].sort((a, b) => rank(a) - rank(b));
  return (entry: Legacy, now: number): Record<string, unknown> => {
    const row: Record<string, unknown> = {};
    for (const [column, field, , content] of columns) row[column] = content === 'kind' ? table.category : LEGACY_VALUE[content](entry[field], now);
    return row;
  };
}

const LEGACY_GACHA_ROW = legacyRows(GACHA_TABLE);
const LEGACY_WEAPON_ROW = legacyRows(WEAPON_TABLE);

// A legacy entry moves only with its keys: record uid, account key and sequence id.
const hasRecordKey = (e: Legacy) => GACHA_TABLE.columns.every(([, field, , content]) => (content !== 'key' && content !== 'seq') || isSet(e[field]));

// The record columns that hold integers, and the accounts' one.
const INTEGER_COLUMNS = new Set([
  ...[GACHA_TABLE, WEAPON_TABLE].flatMap((t) => t.columns.flatMap(([column, , , content]) => (content === 'integer' || content === 'flag' || content === 'fetchTime' ? [column] : []))),
  'added_at',
]);
const NULLABLE_COLUMNS = new Set(['hg_uid']);

// The first column of a row that its table cannot take: integer columns hold integers (or their
// digits), the others text (or a number, kept as its text). SQLite would store most wrong types
// as they come, and an object or a list cannot be bound at all.
function unstorableColumn(row: object): string | null {
  for (const [column, value] of Object.entries(row)) {
    if (value === null && NULLABLE_COLUMNS.has(column)) continue;
    const ok = INTEGER_COLUMNS.has(column)
      ? (typeof value === 'number' && Number.isSafeInteger(value)) || (typeof value === 'string' && /^-?\d+$/.test(value))
      : typeof value === 'string' || (typeof value === 'number' && Number.isFinite(value));
    if (!ok) return column;
  }
  return null;
}

// Rows the tables can take; the others are refused and logged by position and column, never by
// their values, so that one bad entry never holds the move up.
function storableRows<R extends object>(rows: { at: number; row: R }[], label: string): R[] {
  return rows.flatMap(({ at, row }) => {
    const column = unstorableColumn(row);
    if (column === null) return [row];
    console.warn(`[migration] 跳过无法保存的${label}: 第 ${at} 条（${column}）`);
    return [];
  });
}

// Entries with a record uid, account key and sequence id, inserted in slices in list order.
async function moveLegacyRecords<R extends object>(list: Legacy[], toRow: (e: Legacy) => R, insert: (rows: R[]) => Promise<number>, label: string) {
  const rows = storableRows(
    list.flatMap((e, i) => (hasRecordKey(e) ? [{ at: i + 1, row: toRow(e) }] : [])),
    label,
  );
  let count = 0;
  for (const chunk of chunkArray(rows, LEGACY_BATCH)) count += await insert(chunk);
  console.info(`[migration] 迁移${label}: ${count} 条`);
  return count;
}

// One step of the move: a failure is logged and ends only this step.
async function legacyStep(key: string, failure: string, move: (list: Legacy[]) => Promise<number>): Promise<number | null> {
  try {
    const value = readLegacy(key);
    return value ? await move(parseLegacyList(value)) : 0;
  } catch (err) {
    console.error(failure, err);
    return null;
  }
}

/** Moves the legacy lists into the database; `complete` is false when a step failed. */
export async function migrateLocalStorageToSqlite(): Promise<LegacyMigrationResult> {
  console.info('[migration] 开始从 localStorage 迁移数据到 SQLite...');
  const now = Date.now();
  const accounts = await legacyStep(STORAGE_KEYS.ACCOUNTS_LEGACY, '[migration] 迁移账号失败:', async (list) => {
    const rows = list.flatMap((entry, i) =>
      isSet(entry.uid) && isSet(entry.channelName)
        ? [{
            at: i + 1,
            row: {
              uid: entry.uid as string,
              hg_uid: legacyHgUid(entry),
              provider: 'hypergryph',
              channel_name: entry.channelName as string,
              roles: JSON.stringify(entry.roles ?? []),
              added_at: missing(entry.addedAt) ? now : (entry.addedAt as number),
            },
          }]
        : [],
    );
    let count = 0;
    for (const row of storableRows(rows, '账号')) {
      await upsertAccountRow(row);
      count++;
    }
    console.info(`[migration] 迁移账号: ${count} 条`);
    return count;
  });
  const charRecords = await legacyStep(STORAGE_KEYS.GACHA_RECORDS_LEGACY, '[migration] 迁移角色记录失败:', (list) =>
    moveLegacyRecords(
      list,
      (e) => LEGACY_GACHA_ROW(e, now) as unknown as GachaRow,
      insertGachaRows,
      '角色记录',
    ),
  );
  const weaponRecords = await legacyStep(STORAGE_KEYS.WEAPON_RECORDS_LEGACY, '[migration] 迁移武器记录失败:', (list) =>
    moveLegacyRecords(
      list,
      (e) => LEGACY_WEAPON_ROW(e, now) as unknown as WeaponRow,
      insertWeaponRows,
      '武器记录',
    ),
  );
  return {
    accounts: accounts ?? 0,
    charRecords: charRecords ?? 0,
    weaponRecords: weaponRecords ?? 0,
    complete: accounts !== null && charRecords !== null && weaponRecords !== null,
  };
}

export function cleanupLegacyLocalStorage(): void {
  console.info('[migration] 清理 localStorage 中的旧业务数据...');
  try {
    for (const key of LEGACY_KEYS) localStorage.removeItem(key);
    console.info('[migration] 清理完成');
  } catch (err) {
    console.error('[migration] 清理失败:', err);
  }
}

function hasRoles(entry: Legacy): boolean {
  return Array.isArray(entry.roles) && entry.roles.length > 0;
}

/** Re-keys the legacy accounts (bare operator uid) to server + ":" + role, with their records. */
export async function migrateAccountKeyFormat(): Promise<void> {
  const version = getLocalSchemaVersion();
  if (version >= LOCAL_DATA_SCHEMA_VERSION) return;
  console.info(`[migration] 迁移账号主键格式: v${version} -> v${LOCAL_DATA_SCHEMA_VERSION}`);
  const value = readLegacy(STORAGE_KEYS.ACCOUNTS_LEGACY);
  if (!value) {
    setLocalSchemaVersion(LOCAL_DATA_SCHEMA_VERSION);
    return;
  }
  let list: Legacy[];
  try {
    list = parseLegacyList(value);
  } catch {
    list = [];
  }

  const mapping = new Map<string, string>();
  const working: Legacy[] = [];
  for (const entry of list) {
    const first: unknown = Array.isArray(entry.roles) ? entry.roles[0] : undefined;
    const role = typeof first === 'object' && first !== null ? (first as Legacy) : null;
    const keep =
      isSet(entry.hgUid) ||
      (typeof entry.uid === 'string' && entry.uid.includes(':')) ||
      !role ||
      !isSet(role.roleId) ||
      !isSet(role.serverId) ||
      typeof entry.uid !== 'string' ||
      entry.uid === '';
    if (keep) {
      working.push(entry);
      continue;
    }
    const oldKey = entry.uid as string;
    const newKey = makeAccountKey(role!.serverId as string, role!.roleId as string);
    mapping.delete(oldKey); // a later entry with the same old key replaces the pair
    mapping.set(oldKey, newKey);
    working.push({ ...entry, uid: newKey, hgUid: oldKey, roleId: role!.roleId, serverId: role!.serverId });
  }
  if (mapping.size === 0) {
    setLocalSchemaVersion(LOCAL_DATA_SCHEMA_VERSION);
    return;
  }

  // An entry with roles beats one without; among equals the earlier added one wins.
  const now = Date.now();
  const score = (e: Legacy) => (hasRoles(e) ? 1 : 0) * 1e12 - (missing(e.addedAt) ? now : (e.addedAt as number));
  const merged = new Map<string, Legacy>();
  for (const entry of working) {
    if (typeof entry.uid !== 'string' || entry.uid === '') continue;
    const current = merged.get(entry.uid);
    if (!current || score(entry) > score(current)) merged.set(entry.uid, entry);
  }

  const active = getActiveUid();
  // Written directly: setActiveUid would send an event of its own before the migration's.
  if (active !== null && mapping.has(active)) localStorage.setItem(STORAGE_KEYS.ACTIVE_UID, mapping.get(active)!);

  for (const [oldKey, newKey] of mapping) {
    const entry = [...merged.values()].find((e) => e.hgUid === oldKey || e.uid === newKey);
    if (entry) {
      // Fields a legacy entry may lack are filled as the legacy move fills them.
      await upsertAccountRow({
        uid: newKey,
        hg_uid: isSet(entry.hgUid) ? String(entry.hgUid) : oldKey,
        provider: isSet(entry.provider) ? String(entry.provider) : 'hypergryph',
        channel_name: missing(entry.channelName) ? '' : String(entry.channelName),
        roles: JSON.stringify(entry.roles ?? []),
        added_at: missing(entry.addedAt) ? now : (entry.addedAt as number),
      });
    }
    await deleteAccountRow(oldKey);
    await rekeyRecordRows(oldKey, newKey);
  }

  setLocalSchemaVersion(LOCAL_DATA_SCHEMA_VERSION);
  notifyStorageChange({ keys: ['accounts', 'gachaRecords', 'weaponRecords'], reason: 'migrateAccountKeyFormat' });
  console.info(`[migration] 账号主键格式迁移完成，转换了 ${mapping.size} 个账号`);
}

/** Runs the legacy move when needed and the key migration; true when the move ran to the end. */
export async function runMigrationIfNeeded(): Promise<boolean> {
  if (typeof window === 'undefined') return false;
  if (!needsMigration()) {
    await migrateAccountKeyFormat();
    return false;
  }
  const result = await migrateLocalStorageToSqlite();
  console.info('[migration] 迁移结果:', result);
  if (!result.complete) {
    // The legacy data stays, unmarked, and the next start moves it again (writes are idempotent).
    console.error('[migration] 迁移未完成，旧数据保留，下次启动时重试');
    return false;
  }
  await migrateAccountKeyFormat();
  markMigrationCompleted();
  cleanupLegacyLocalStorage();
  return true;
}

/** Opens the database, runs the migrations and removes duplicate records; the page boot calls it. */
export async function initStorage(): Promise<StorageInitResult> {
  try {
    await getDb();
    console.info('[storage] SQLite 初始化成功');
    const migrated = await runMigrationIfNeeded();
    if (migrated) console.info('[storage] 已完成 localStorage → SQLite 迁移');
    const cleanedUp = await cleanupLocalDuplicates();
    if (cleanedUp.charDeleted > 0 || cleanedUp.weaponDeleted > 0) {
      console.info(`[storage] 已清理本地重复记录: 角色 ${cleanedUp.charDeleted} 条, 武器 ${cleanedUp.weaponDeleted} 条`);
    }
    return { migrated, cleanedUp };
  } catch (err) {
    console.error('[storage] 初始化失败:', err);
    throw err;
  }
}
