import { beforeEach, describe, expect, it, vi } from 'vitest';

// The status module loaded anew for each case: nothing told yet.
async function load() {
  vi.resetModules();
  const status = await import('./storageStatus');
  status.noteDatabasePath('sqlite:/data/quillamar.db');
  const shown = () => {
    const t = status.getStorageTrouble();
    return t && { problem: t.problem, during: t.during, readOnly: t.readOnly, unreadable: status.storageUnreadable() };
  };
  return { status, shown };
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('records that could not be read', () => {
  it('stay told while other calls work or fail, until a read of them works', async () => {
    const { status, shown } = await load();
    status.noteOpened(false);
    status.noteRecordsUnread(new SyntaxError('Unexpected end of JSON input'));
    const unread = { problem: 'unknown', during: 'read', readOnly: false, unreadable: true };
    expect(shown()).toEqual(unread);
    expect(console.error).toHaveBeenCalledWith('[storage] 读取数据库失败 (/data/quillamar.db):', 'Unexpected end of JSON input');
    // The accounts read, a write that fails and one that works: the records are still not shown.
    status.noteSuccess('read');
    expect(shown()).toEqual(unread);
    status.noteFailure('database is locked', 'write');
    expect(shown()).toEqual(unread);
    status.noteRecordsRead();
    expect(shown()).toEqual({ problem: 'locked', during: 'write', readOnly: false, unreadable: false });
    status.noteSuccess('write');
    expect(shown()).toBeNull();
  });

  it('keep the storage reason of their read, come after a failed opening and before the read-only state', async () => {
    const { status, shown } = await load();
    status.noteFailure('locking protocol', 'read');
    status.noteRecordsUnread('locking protocol');
    // Logged once, by the read that met it.
    expect(console.error).toHaveBeenCalledTimes(1);
    status.noteSuccess('read');
    expect(shown()).toEqual({ problem: 'locked', during: 'read', readOnly: false, unreadable: true });
    status.noteFailure('unable to open database file', 'open');
    expect(shown()).toMatchObject({ problem: 'cannotOpen', during: 'open' });
    status.noteOpened(true);
    expect(shown()).toEqual({ problem: 'locked', during: 'read', readOnly: false, unreadable: true });
    status.noteRecordsRead();
    expect(shown()).toEqual({ problem: 'readOnly', during: 'open', readOnly: true, unreadable: false });
  });
});
