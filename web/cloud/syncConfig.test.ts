import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '../host/testing';
import { SYNC_CHANGE_EVENT, SYNC_CONFIG_KEY, type SyncConfig } from './syncConfig';

// The tokens live in the module's memory for the page's life: each case, and a reload within one,
// gets the modules as a fresh page load has them.
const load = async () => ({ ...(await import('./syncConfig')), ...(await import('./useSyncConfig')) });
let { flushSyncTokens, getSyncConfig, initSyncTokens, syncStatusOf, updateSyncConfig, useSyncConfig } = await load();
async function reload() {
  vi.resetModules();
  ({ flushSyncTokens, getSyncConfig, initSyncTokens, syncStatusOf, updateSyncConfig, useSyncConfig } = await load());
}

const USER = { id: 7, email: 'doc@example.test' };
const DEFAULTS: SyncConfig = {
  user: null,
  accessToken: null,
  refreshToken: null,
  autoSync: false,
  lastSyncAt: null,
  lastCheckedAt: null,
  syncError: null,
  hasAccessToken: false,
};
let host: FakeHost;
let vault: Map<string, string>;

function fakeVault(label = 'main') {
  host = installFakeHost(label);
  vault = new Map();
  host.handle('plugin:vault|get', (a) => vault.get(a.name as string) ?? null);
  host.handle('plugin:vault|set', (a) => void vault.set(a.name as string, a.value as string));
  host.handle('plugin:vault|remove', (a) => void vault.delete(a.name as string));
}

const stored = () => JSON.parse(localStorage.getItem(SYNC_CONFIG_KEY) ?? 'null');
const store = (record: unknown) => localStorage.setItem(SYNC_CONFIG_KEY, JSON.stringify(record));

beforeEach(async () => {
  localStorage.clear();
  await reload();
  fakeVault();
});
afterEach(() => host.uninstall());

describe('sync status', () => {
  const base: SyncConfig = { ...DEFAULTS };
  it.each<[string, Partial<SyncConfig>, string]>([
    ['nothing', {}, 'not_logged_in'],
    ['a token without a user', { accessToken: 'a', autoSync: true }, 'not_logged_in'],
    ['a user without a token', { user: USER, autoSync: true, syncError: 'x' }, 'not_logged_in'],
    ['logged in, error wins over auto sync', { user: USER, accessToken: 'a', autoSync: true, syncError: 'timeout' }, 'error'],
    ['logged in, auto sync on', { user: USER, accessToken: 'a', autoSync: true }, 'enabled'],
    ['logged in, auto sync off', { user: USER, accessToken: 'a' }, 'disabled'],
    ['only the stored marker of a token (tray-menu window)', { user: USER, hasAccessToken: true, autoSync: true }, 'enabled'],
  ])('%s', (_name, patch, status) => {
    expect(syncStatusOf({ ...base, ...patch })).toBe(status);
  });
});

describe('reading the stored configuration', () => {
  it.each([
    ['nothing stored', null, false],
    ['unreadable text', '{not json', true],
    ['a JSON array', '[1,2]', true],
  ])('gives the defaults for %s', (_name, text, logs) => {
    if (text !== null) localStorage.setItem(SYNC_CONFIG_KEY, text);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(getSyncConfig()).toEqual(DEFAULTS);
    expect(error.mock.calls.map((c) => c[0])).toEqual(logs ? ['Failed to parse sync config:'] : []);
  });

  it('lays the stored fields over the defaults', () => {
    store({ user: USER, autoSync: true, lastSyncAt: '2025-01-02T03:04:05.000Z' });
    expect(getSyncConfig()).toMatchObject({ user: USER, autoSync: true, lastSyncAt: '2025-01-02T03:04:05.000Z', syncError: null });
  });
});

describe('updateSyncConfig', () => {
  it('keeps the tokens out of local storage, in memory and the protected storage, and tells this window', async () => {
    const changes = vi.fn();
    window.addEventListener(SYNC_CHANGE_EVENT, changes);
    updateSyncConfig({ user: USER, accessToken: 'acc-secret', refreshToken: 'ref-secret', lastSyncAt: null });
    window.removeEventListener(SYNC_CHANGE_EVENT, changes);

    expect(changes).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem(SYNC_CONFIG_KEY)).not.toMatch(/secret/);
    expect(stored()).toEqual({ user: USER, autoSync: false, lastSyncAt: null, lastCheckedAt: null, syncError: null, hasAccessToken: true });
    expect(getSyncConfig()).toMatchObject({ accessToken: 'acc-secret', refreshToken: 'ref-secret' });
    await flushSyncTokens();
    expect(Object.fromEntries(vault)).toEqual({ 'qlmr.cloud.accessToken': 'acc-secret', 'qlmr.cloud.refreshToken': 'ref-secret' });
  });

  it('leaves the tokens alone when the patch does not name them', async () => {
    updateSyncConfig({ user: USER, accessToken: 'acc' });
    await flushSyncTokens();
    updateSyncConfig({ autoSync: true });
    await flushSyncTokens();
    expect(getSyncConfig()).toMatchObject({ accessToken: 'acc', autoSync: true, hasAccessToken: true });
    expect(vault.get('qlmr.cloud.accessToken')).toBe('acc');
  });

  it('logs out: tokens removed everywhere, the marker cleared', async () => {
    updateSyncConfig({ user: USER, accessToken: 'acc', refreshToken: 'ref' });
    updateSyncConfig({ user: null, accessToken: null, refreshToken: null });
    await flushSyncTokens();
    expect(vault.size).toBe(0);
    expect(stored().hasAccessToken).toBe(false);
    expect(syncStatusOf(getSyncConfig())).toBe('not_logged_in');
  });

  it('logs a failed token write without the token', async () => {
    host.handle('plugin:vault|set', () => {
      throw 'Command plugin:vault|set not allowed by ACL';
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    updateSyncConfig({ user: USER, accessToken: 'acc-secret' });
    await flushSyncTokens();
    expect(error).toHaveBeenCalledTimes(1);
    expect(JSON.stringify(error.mock.calls)).not.toContain('acc-secret');
    // Still usable for this session.
    expect(getSyncConfig().accessToken).toBe('acc-secret');
  });
});

describe('initSyncTokens', () => {
  it('moves tokens left in the stored record to the protected storage and removes them there', async () => {
    store({ user: USER, accessToken: 'old-acc', refreshToken: 'old-ref', autoSync: true, lastSyncAt: '2025-01-01T00:00:00Z' });
    await initSyncTokens();
    expect(Object.fromEntries(vault)).toEqual({ 'qlmr.cloud.accessToken': 'old-acc', 'qlmr.cloud.refreshToken': 'old-ref' });
    expect(stored()).toEqual({ user: USER, autoSync: true, lastSyncAt: '2025-01-01T00:00:00Z', hasAccessToken: true });
    expect(getSyncConfig()).toMatchObject({ accessToken: 'old-acc', refreshToken: 'old-ref', autoSync: true });
  });

  it('keeps a token in place when the protected storage refuses it, and still uses it for this run', async () => {
    host.handle('plugin:vault|set', () => {
      throw 'keyring locked';
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    store({ user: USER, accessToken: 'old-acc' });
    await initSyncTokens();
    expect(stored().accessToken).toBe('old-acc');
    expect(getSyncConfig().accessToken).toBe('old-acc');
  });

  it('loads the tokens of the protected storage and sets the marker from what it holds', async () => {
    vault.set('qlmr.cloud.accessToken', 'vault-acc');
    store({ user: USER, hasAccessToken: false });
    await initSyncTokens();
    expect(getSyncConfig()).toMatchObject({ accessToken: 'vault-acc', refreshToken: null, hasAccessToken: true });
    expect(stored().hasAccessToken).toBe(true);

    vault.clear();
    await reload();
    await initSyncTokens();
    expect(stored().hasAccessToken).toBe(false);
    expect(syncStatusOf(getSyncConfig())).toBe('not_logged_in');
  });

  it('does not touch the protected storage outside the main window', async () => {
    host.uninstall();
    fakeVault('tray-menu');
    store({ user: USER, hasAccessToken: true });
    await initSyncTokens();
    expect(host.calls).toEqual([]);
    expect(syncStatusOf(getSyncConfig())).toBe('disabled');
  });
});

describe('useSyncConfig', () => {
  it('follows changes in this window and storage notifications from the other', () => {
    const { result } = renderHook(() => useSyncConfig());
    expect(result.current.status).toBe('not_logged_in');

    act(() => updateSyncConfig({ user: USER, accessToken: 'acc' }));
    expect(result.current).toMatchObject({ status: 'disabled', isLoggedIn: true, user: USER, accessToken: 'acc' });

    // The other window switched auto sync on.
    store({ ...stored(), autoSync: true });
    act(() => void window.dispatchEvent(new StorageEvent('storage', { key: SYNC_CONFIG_KEY })));
    expect(result.current).toMatchObject({ status: 'enabled', autoSync: true });

    // Other keys do not count.
    store({ ...stored(), syncError: 'boom' });
    act(() => void window.dispatchEvent(new StorageEvent('storage', { key: 'qlmr.theme' })));
    expect(result.current.status).toBe('enabled');
  });
});
