import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import * as accountsModule from './accounts';
import { saveAccount } from './accounts';
import { getDb } from './db';
import { notifyStorageChange } from './events';
import { useAccounts, useGachaRecordsData } from './hooks';
import { addGachaRecords } from './records';
import { clearCloseBehavior, setActiveUid, setCloseBehavior, setSidebarCollapsed } from './settings';
import { installSqlHost, type SqlHost } from './testing/sqlHost';
import type { CharPoolRecordItem, GameAccount } from './types';

let sql: SqlHost;

beforeAll(async () => {
  sql = installSqlHost();
  await getDb();
});

afterAll(() => {
  sql.uninstall();
});

afterEach(() => cleanup());

beforeEach(() => {
  sql.db.exec('DELETE FROM accounts; DELETE FROM gacha_records; DELETE FROM weapon_records');
  sql.fault = null;
  localStorage.clear();
});

const account = (uid: string, addedAt: number): GameAccount => ({ uid, provider: 'hypergryph', channelName: uid, roles: [], addedAt });
const item = (seqId: string): CharPoolRecordItem => ({
  seqId, poolId: 'special_1_0_1', poolName: 'P', charId: 'c', charName: 'n', rarity: 4, isNew: false, isFree: false, gachaTs: '1700000000000',
});

describe('useAccounts', () => {
  it('loads the accounts and follows the active key of this and the other window', async () => {
    await saveAccount(account('1:1', 1));
    await saveAccount(account('1:2', 2));
    localStorage.setItem('qlmr.activeUid', '9:9');
    const { result } = renderHook(() => useAccounts());
    expect(result.current.loading).toBe(true);
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current.accounts.map((a) => a.uid)).toEqual(['1:2', '1:1']);
    expect(result.current.activeUid).toBe('9:9');
    expect(result.current.activeAccount).toBeNull();

    act(() => result.current.selectAccount('1:1'));
    await waitFor(() => expect(result.current.activeAccount?.uid).toBe('1:1'));

    // The other window writes local storage; this window hears the platform's storage event.
    act(() => {
      localStorage.setItem('qlmr.activeUid', '1:2');
      window.dispatchEvent(new StorageEvent('storage', { key: 'qlmr.activeUid', newValue: '1:2' }));
    });
    await waitFor(() => expect(result.current.activeUid).toBe('1:2'));
    expect(result.current.activeAccount?.uid).toBe('1:2');
  });

  it('logs a failed load and keeps the last good list', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await saveAccount(account('1:1', 1));
    const { result } = renderHook(() => useAccounts());
    await waitFor(() => expect(result.current.accounts).toHaveLength(1));
    sql.fault = (q) => (q.startsWith('SELECT uid, hg_uid') ? 'database is locked' : undefined);
    act(() => result.current.refresh());
    await waitFor(() => expect(error).toHaveBeenCalledWith('[useAccounts] Failed to load accounts:', 'database is locked'));
    expect(result.current.accounts).toHaveLength(1);
    expect(result.current.loading).toBe(false);
  });
});

describe('useGachaRecordsData', () => {
  it('shows a record stored elsewhere in the window without further action', async () => {
    const { result } = renderHook(() => useGachaRecordsData('1:1'));
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current.gachaRecords).toEqual([]);
    await act(() => addGachaRecords('1:1', [item('1')]));
    await waitFor(() => expect(result.current.gachaRecords.map((r) => r.recordUid)).toEqual(['1:1_char_1']));
  });

  it('gives empty lists without a key and without touching the database', async () => {
    const before = sql.host.calls.length;
    const { result } = renderHook(() => useGachaRecordsData(null));
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current).toMatchObject({ gachaRecords: [], weaponRecords: [] });
    expect(sql.host.calls.length).toBe(before);
  });

  it('shows loading while switching accounts and drops a late answer for the previous one', async () => {
    await addGachaRecords('1:1', [item('1')]);
    await addGachaRecords('2:2', [item('2')]);
    let release: () => void = () => {};
    const gate = new Promise<void>((resolve) => {
      release = resolve;
    });
    const select = (await import('../host/sql')).sqlSelectCompact;
    const spy = vi.spyOn(await import('../host/sql'), 'sqlSelectCompact').mockImplementation(async (db, query, values) => {
      if (values?.[0] === '1:1') await gate;
      return select(db, query, values);
    });
    const { result, rerender } = renderHook(({ uid }) => useGachaRecordsData(uid), { initialProps: { uid: '1:1' } });
    expect(result.current.loading).toBe(true);
    rerender({ uid: '2:2' });
    expect(result.current.loading).toBe(true);
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current.gachaRecords.map((r) => r.uid)).toEqual(['2:2']);
    await act(async () => {
      release();
      await gate;
    });
    expect(result.current.gachaRecords.map((r) => r.uid)).toEqual(['2:2']);
    spy.mockRestore();
  });

  it('never hands out the previous account\'s records as the new one\'s, not even in the render that sees the new key', async () => {
    await addGachaRecords('1:1', [item('1')]);
    await addGachaRecords('2:2', [item('2')]);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    // Every render's answer, with the key it was given.
    const renders: { uid: string; loading: boolean; owners: string[] }[] = [];
    const { result, rerender } = renderHook(({ uid }) => {
      const data = useGachaRecordsData(uid);
      renders.push({ uid, loading: data.loading, owners: data.gachaRecords.map((r) => r.uid) });
      return data;
    }, { initialProps: { uid: '1:1' } });
    await waitFor(() => expect(result.current.gachaRecords).toHaveLength(1));
    for (const [uid, owners] of [['2:2', ['2:2']], ['1:1', ['1:1']], ['3:3', []]] as const) {
      // The read of 3:3 fails: the lists of the account before are not kept for it.
      sql.fault = (_query, values) => (values[0] === '3:3' ? 'database is locked' : undefined);
      const from = renders.length;
      rerender({ uid });
      await waitFor(() => expect(result.current.loading).toBe(false));
      const seen = renders.slice(from);
      expect(seen[0]).toMatchObject({ uid, loading: true, owners: [] });
      expect(seen.filter((r) => r.owners.some((owner) => owner !== uid))).toEqual([]);
      expect(result.current.gachaRecords.map((r) => r.uid)).toEqual(owners);
    }
    expect(error).toHaveBeenCalledWith('[useGachaRecordsData] Failed to load records:', 'database is locked');
  });

  describe('a read that fails', () => {
    const reads = (uid: string) => sql.statements.filter((st) => st.query.startsWith('SELECT * FROM gacha_records') && st.values[0] === uid).length;
    const failing = (uid: string, message: string) => (query: string, values: unknown[]) =>
      query.startsWith('SELECT * FROM gacha_records') && values[0] === uid ? message : undefined;
    let trouble: typeof import('./storageStatus').getStorageTrouble;

    beforeEach(async () => {
      trouble = (await import('./storageStatus')).getStorageTrouble;
      vi.spyOn(console, 'error').mockImplementation(() => {});
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    });
    afterEach(() => {
      vi.useRealTimers();
      vi.restoreAllMocks();
    });

    // A reader kept from the log's read locks, and a failure that names no storage reason.
    it.each([
      ['locking protocol', 'locked'],
      ['the answer cannot be read', 'unknown'],
    ])('(%s) is told as trouble reading and tried again while the view is shown, until the records come', async (message, problem) => {
      await addGachaRecords('1:1', [item('1')]);
      sql.fault = failing('1:1', message);
      const { result, unmount } = renderHook(() => useGachaRecordsData('1:1'));
      await vi.waitFor(() => expect(result.current.loading).toBe(false));
      expect(result.current.gachaRecords).toEqual([]);
      expect(trouble()).toMatchObject({ problem, during: 'read' });
      expect(console.error).toHaveBeenCalledWith('[useGachaRecordsData] Failed to load records:', message);

      // Again after a pause that grows; the lists stay empty and not loading meanwhile.
      const first = reads('1:1');
      await act(() => vi.advanceTimersByTimeAsync(1000));
      expect(reads('1:1')).toBe(first + 1);
      await act(() => vi.advanceTimersByTimeAsync(1000));
      expect(reads('1:1')).toBe(first + 1);
      await act(() => vi.advanceTimersByTimeAsync(1000));
      expect(reads('1:1')).toBe(first + 2);
      expect(result.current).toMatchObject({ loading: false, gachaRecords: [] });

      // The store answers: the records come at the next try, and the trouble goes.
      sql.fault = null;
      await act(() => vi.advanceTimersByTimeAsync(4000));
      expect(result.current.gachaRecords.map((r) => r.recordUid)).toEqual(['1:1_char_1']);
      expect(trouble()).toBeNull();
      const done = reads('1:1');
      await act(() => vi.advanceTimersByTimeAsync(10_000));
      expect(reads('1:1')).toBe(done);

      // A view that goes away stops trying.
      sql.fault = failing('1:1', message);
      act(() => notifyStorageChange({ keys: ['gachaRecords'], reason: 'saveGachaRecords' }));
      await vi.waitFor(() => expect(trouble()).not.toBeNull());
      // A failed re-read of the same account keeps its lists.
      expect(result.current.gachaRecords).toHaveLength(1);
      unmount();
      const gone = reads('1:1');
      await act(() => vi.advanceTimersByTimeAsync(10_000));
      expect(reads('1:1')).toBe(gone);
      sql.fault = null;
    });

    it('of an account switched to, and of the one switched back to, shows no lists until its own arrive', async () => {
      await addGachaRecords('1:1', [item('1')]);
      await addGachaRecords('2:2', [item('2')]);
      const { result, rerender } = renderHook(({ uid }) => useGachaRecordsData(uid), { initialProps: { uid: '1:1' } });
      await vi.waitFor(() => expect(result.current.gachaRecords).toHaveLength(1));
      for (const uid of ['2:2', '1:1']) {
        sql.fault = failing(uid, 'locking protocol');
        rerender({ uid });
        await vi.waitFor(() => expect(trouble()).toMatchObject({ problem: 'locked', during: 'read' }));
        expect(result.current).toMatchObject({ loading: false, gachaRecords: [] });
        sql.fault = null;
        await act(() => vi.advanceTimersByTimeAsync(1000));
        expect(result.current.gachaRecords.map((r) => r.uid)).toEqual([uid]);
        expect(trouble()).toBeNull();
      }
    });
  });

  it('reloads on the account page refresh and on a change of the records', async () => {
    const { result: records } = renderHook(() => useGachaRecordsData('1:1'));
    const { result: accounts } = renderHook(() => useAccounts());
    await waitFor(() => expect(records.current.loading || accounts.current.loading).toBe(false));
    sql.db.exec(`INSERT INTO gacha_records VALUES ('x', '1:1', 'p', 'P', 'c', 'n', 4, 0, 0, '1', '1', 1, 'character')`);
    act(() => accounts.current.refresh());
    await waitFor(() => expect(records.current.gachaRecords).toHaveLength(1));
    sql.db.exec(`INSERT INTO gacha_records VALUES ('y', '1:1', 'p', 'P', 'c', 'n', 4, 0, 0, '2', '2', 1, 'character')`);
    act(() => notifyStorageChange({ keys: ['gachaRecords'], reason: 'saveGachaRecords' }));
    await waitFor(() => expect(records.current.gachaRecords).toHaveLength(2));
  });

  it('keeps the records between views and reads them again once per change of the records', async () => {
    await addGachaRecords('1:1', [item('1')]);
    const reads = () => sql.statements.filter((s) => s.query.startsWith('SELECT * FROM gacha_records')).length;
    const first = renderHook(() => useGachaRecordsData('1:1'));
    await waitFor(() => expect(first.result.current.loading).toBe(false));
    const kept = first.result.current.gachaRecords;
    first.unmount();
    const before = reads();
    // The next view of the account shows them at once, without a read.
    const second = renderHook(() => useGachaRecordsData('1:1'));
    const third = renderHook(() => useGachaRecordsData('1:1'));
    expect(second.result.current).toMatchObject({ loading: false, gachaRecords: kept });
    act(() => setActiveUid('1:1'));
    expect(reads()).toBe(before);
    // A change of the records is read once for both views.
    await act(() => addGachaRecords('1:1', [item('2')]));
    await waitFor(() => expect(third.result.current.gachaRecords).toHaveLength(2));
    expect(second.result.current.gachaRecords).toBe(third.result.current.gachaRecords);
    expect(reads()).toBe(before + 1);
    expect(third.result.current.gachaRecords[0]).toMatchObject({ recordUid: '1:1_char_2', itemName: 'n', isFree: false });
  });

  it('does not reload for a change of UI preferences alone, nor the records for one of the accounts', async () => {
    const loadAccounts = vi.spyOn(accountsModule, 'getAccounts');
    const recordReads = () => sql.statements.filter((st) => st.query.startsWith('SELECT * FROM gacha_records')).length;
    const { result: records, unmount: unmountRecords } = renderHook(() => useGachaRecordsData('1:1'));
    const { result: accounts, unmount: unmountAccounts } = renderHook(() => useAccounts());
    await waitFor(() => expect(records.current.loading || accounts.current.loading).toBe(false));
    const storageEvent = (key: string | null) => () => window.dispatchEvent(new StorageEvent('storage', { key }));
    // [change, whether the accounts reload, whether the records reload]
    const cases: [() => void, boolean, boolean][] = [
      [() => setSidebarCollapsed(true), false, false],
      [() => setCloseBehavior('exit'), false, false],
      [clearCloseBehavior, false, false],
      [storageEvent('qlmr.sidebarCollapsed'), false, false],
      [() => notifyStorageChange({ keys: ['qlmr.sidebarCollapsed', 'accounts'], reason: 'saveAccounts' }), true, false],
      [() => notifyStorageChange({ keys: ['accounts', 'weaponRecords'], reason: 'importData' }), true, true],
      [() => notifyStorageChange({ keys: [], reason: 'manualRefresh' }), true, true],
      [() => notifyStorageChange({ reason: 'manualRefresh' }), true, true],
      [storageEvent('qlmr.activeUid'), true, false],
      [storageEvent(null), true, false],
    ];
    for (const [change, accountsReload, recordsReload] of cases) {
      const before = [loadAccounts.mock.calls.length, recordReads()];
      act(change);
      expect(records.current.loading).toBe(recordsReload);
      await waitFor(() => expect(records.current.loading).toBe(false));
      expect([loadAccounts.mock.calls.length > before[0], recordReads() > before[1]]).toEqual([accountsReload, recordsReload]);
    }
    unmountRecords();
    unmountAccounts();
    loadAccounts.mockRestore();
  });
});
