// The cloud login and sync state. Everything but the two tokens lives in local storage under
// "qlmr_sync_config", shared by both windows; the tokens live in the protected storage and, while
// the program runs, in this module's memory. The stored record carries only a marker that an
// access token exists, so the tray-menu window (which has no access to the protected storage)
// still knows whether the user is logged in.
import { currentLabel } from '../host/core';
import { vaultGet, vaultRemove, vaultSet, type VaultEntry } from '../host/vault';

export const SYNC_CONFIG_KEY = 'qlmr_sync_config';
/** DOM event on window after every change made in this window; no detail. */
export const SYNC_CHANGE_EVENT = 'qlmr:sync_change';

const ACCESS_ENTRY: VaultEntry = 'qlmr.cloud.accessToken';
const REFRESH_ENTRY: VaultEntry = 'qlmr.cloud.refreshToken';

/** The cloud service's user record, as the service describes it. */
export interface SyncUser {
  id?: string | number;
  email?: string;
  username?: string;
  createdAt?: string;
  [field: string]: unknown;
}

export interface SyncConfig {
  user: SyncUser | null;
  accessToken: string | null;
  refreshToken: string | null;
  autoSync: boolean;
  /** ISO time text. */
  lastSyncAt: string | null;
  lastCheckedAt: string | null;
  syncError: string | null;
  /** True while an access token is stored; the only trace of the token in local storage. */
  hasAccessToken: boolean;
}

export type SyncStatus = 'not_logged_in' | 'disabled' | 'enabled' | 'error';

type StoredRecord = Omit<SyncConfig, 'accessToken' | 'refreshToken'>;

const DEFAULTS: StoredRecord = {
  user: null,
  autoSync: false,
  lastSyncAt: null,
  lastCheckedAt: null,
  syncError: null,
  hasAccessToken: false,
};

const tokens: { accessToken: string | null; refreshToken: string | null } = { accessToken: null, refreshToken: null };
let vaultQueue: Promise<void> = Promise.resolve();

function nonEmptyText(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

/** The parsed record, or null when nothing usable is stored. */
function readRaw(): Record<string, unknown> | null {
  let text: string | null;
  try {
    text = window.localStorage.getItem(SYNC_CONFIG_KEY);
  } catch (err) {
    console.error('Failed to parse sync config:', err);
    return null;
  }
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    if (value && typeof value === 'object' && !Array.isArray(value)) return value as Record<string, unknown>;
    throw new TypeError('the stored sync config is not an object');
  } catch (err) {
    console.error('Failed to parse sync config:', err);
    return null;
  }
}

function storedRecord(raw: Record<string, unknown> | null): StoredRecord {
  const record: StoredRecord = { ...DEFAULTS };
  if (!raw) return record;
  for (const key of Object.keys(DEFAULTS) as (keyof StoredRecord)[]) {
    if (raw[key] !== undefined) (record as unknown as Record<string, unknown>)[key] = raw[key];
  }
  // A token left in the clear by an older version still means logged in until it is moved.
  if (nonEmptyText(raw.accessToken)) record.hasAccessToken = true;
  record.hasAccessToken = record.hasAccessToken === true;
  record.autoSync = record.autoSync === true;
  return record;
}

function writeRecord(record: StoredRecord): void {
  try {
    window.localStorage.setItem(SYNC_CONFIG_KEY, JSON.stringify(record));
  } catch (err) {
    console.error('Failed to save sync config:', err);
  }
}

function notify(): void {
  window.dispatchEvent(new Event(SYNC_CHANGE_EVENT));
}

/** The current configuration: the stored record over the defaults, with the tokens this window holds. Never throws. */
export function getSyncConfig(): SyncConfig {
  return { ...storedRecord(readRaw()), accessToken: tokens.accessToken, refreshToken: tokens.refreshToken };
}

/** Logged in: a user record and an access token (held here, or marked as stored by the main window). */
export function isLoggedIn(config: SyncConfig): boolean {
  return config.user != null && (config.accessToken != null || config.hasAccessToken);
}

export function syncStatusOf(config: SyncConfig): SyncStatus {
  if (!isLoggedIn(config)) return 'not_logged_in';
  if (config.syncError) return 'error';
  return config.autoSync ? 'enabled' : 'disabled';
}

function queueVault(entry: VaultEntry, value: string | null): void {
  vaultQueue = vaultQueue
    .then(() => (value === null ? vaultRemove(entry) : vaultSet(entry, value)))
    .catch((err) => console.error(`[SyncConfig] Failed to ${value === null ? 'remove' : 'store'} ${entry}:`, err));
}

/**
 * Lays the given fields over the current configuration and stores it: the tokens go to the
 * protected storage (in the background, in call order), the rest to local storage. Then tells
 * this window's listeners; the other window hears of it through the storage notification.
 */
export function updateSyncConfig(patch: Partial<SyncConfig>): void {
  const next = { ...getSyncConfig(), ...patch };
  if ('accessToken' in patch) {
    tokens.accessToken = nonEmptyText(patch.accessToken);
    queueVault(ACCESS_ENTRY, tokens.accessToken);
  }
  if ('refreshToken' in patch) {
    tokens.refreshToken = nonEmptyText(patch.refreshToken);
    queueVault(REFRESH_ENTRY, tokens.refreshToken);
  }
  const { accessToken: _a, refreshToken: _r, ...rest } = next;
  writeRecord({ ...rest, hasAccessToken: tokens.accessToken != null || ('accessToken' in patch ? false : rest.hasAccessToken) });
  notify();
}

/** Resolves once every token write queued so far has reached the protected storage (or failed). */
export function flushSyncTokens(): Promise<void> {
  return vaultQueue;
}

async function loadToken(entry: VaultEntry, legacy: string | null): Promise<{ value: string | null; moved: boolean; known: boolean }> {
  if (legacy !== null) {
    try {
      await vaultSet(entry, legacy);
      return { value: legacy, moved: true, known: true };
    } catch (err) {
      // Left where it is, so it can still be moved at the next start; usable for this session.
      console.error(`[SyncConfig] Failed to move ${entry} to the protected storage:`, err);
      return { value: legacy, moved: false, known: true };
    }
  }
  try {
    return { value: nonEmptyText(await vaultGet(entry)), moved: false, known: true };
  } catch (err) {
    console.error(`[SyncConfig] Failed to read ${entry}:`, err);
    return { value: null, moved: false, known: false };
  }
}

/**
 * Loads the tokens from the protected storage into memory, once per page load, before the first
 * render. A token still found in the stored record is moved to the protected storage and removed
 * from local storage. Only the main window may use the protected storage; elsewhere this does
 * nothing. Never rejects.
 */
export async function initSyncTokens(): Promise<void> {
  if (currentLabel() !== 'main') return;
  const raw = readRaw();
  const access = await loadToken(ACCESS_ENTRY, nonEmptyText(raw?.accessToken));
  const refresh = await loadToken(REFRESH_ENTRY, nonEmptyText(raw?.refreshToken));
  tokens.accessToken = access.value;
  tokens.refreshToken = refresh.value;

  // Read again: the other window may have written meanwhile.
  const current = readRaw();
  if (current) {
    const record: Record<string, unknown> = { ...current };
    if (access.moved && record.accessToken === raw?.accessToken) delete record.accessToken;
    if (refresh.moved && record.refreshToken === raw?.refreshToken) delete record.refreshToken;
    // The marker follows what the protected storage holds, when it could be read.
    if (access.known) record.hasAccessToken = access.value !== null;
    const changed = JSON.stringify(record) !== JSON.stringify(current);
    if (changed) {
      try {
        window.localStorage.setItem(SYNC_CONFIG_KEY, JSON.stringify(record));
      } catch (err) {
        console.error('Failed to save sync config:', err);
      }
    }
  }
  notify();
}
