import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The notice, the store's status module and the translations, loaded anew for each case.
async function load() {
  vi.resetModules();
  const { i18n, initI18n } = await import('../i18n');
  initI18n();
  const status = await import('../../store/storageStatus');
  const { StorageNotice } = await import('./StorageNotice');
  return { status, StorageNotice, i18n };
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => cleanup());

describe('the storage notice', () => {
  it('stays away while the database works', async () => {
    const { StorageNotice } = await load();
    render(<StorageNotice />);
    expect(screen.queryByTestId('storage-notice')).toBeNull();
  });

  it('names the database, its folder and the reason, in the window language, and goes when the trouble does', async () => {
    const { status, StorageNotice, i18n } = await load();
    status.noteDatabasePath('sqlite:/opt/quillamar/userdata/quillamar.db');
    render(<StorageNotice />);
    act(() => status.noteFailure('database or disk is full', 'write'));
    const notice = screen.getByTestId('storage-notice');
    expect(notice.getAttribute('role')).toBe('alert');
    expect(notice.textContent).toBe('无法写入数据库：磁盘已满。已保存的数据保持原样，下次操作时会再试。quillamar.db，位于 /opt/quillamar/userdata');
    await act(() => i18n.changeLanguage('en-US'));
    expect(notice.textContent).toBe(
      'The database cannot be written: the disk is full. What is stored stays as it is; the next action tries again.quillamar.db in /opt/quillamar/userdata',
    );
    act(() => status.noteSuccess('write'));
    expect(screen.queryByTestId('storage-notice')).toBeNull();
  });

  it('tells records that could not be read for no storage reason as trouble reading', async () => {
    const { status, StorageNotice, i18n } = await load();
    status.noteDatabasePath('sqlite:/data/quillamar.db');
    render(<StorageNotice />);
    act(() => status.noteRecordsUnread(new SyntaxError('Unexpected end of JSON input')));
    const notice = screen.getByTestId('storage-notice');
    expect(notice.textContent).toBe('无法读取数据库：读取时发生错误。已保存的数据保持原样，下次操作时会再试。quillamar.db，位于 /data');
    await act(() => i18n.changeLanguage('en-US'));
    expect(notice.textContent).toContain('The database cannot be read: an error occurred while reading.');
    await act(() => i18n.changeLanguage('zh-CN'));
    act(() => status.noteRecordsRead());
    expect(screen.queryByTestId('storage-notice')).toBeNull();
  });

  it('tells a read-only database as a state, not a failure', async () => {
    const { status, StorageNotice } = await load();
    status.noteDatabasePath('sqlite:/data/quillamar.db');
    status.noteOpened(true);
    render(<StorageNotice />);
    const notice = screen.getByTestId('storage-notice');
    expect(notice.getAttribute('role')).toBe('status');
    expect(notice.textContent).toContain('数据库以只读方式打开。已保存的记录可以查看，但无法保存任何更改。');
    // A write refused by the read-only file changes nothing of it.
    act(() => status.noteFailure('attempt to write a readonly database', 'write'));
    expect(screen.getByTestId('storage-notice').textContent).toBe(notice.textContent);
  });
});
