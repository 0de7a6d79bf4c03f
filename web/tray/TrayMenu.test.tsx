import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SYNC_CONFIG_KEY } from '../cloud/syncConfig';
import { installFakeHost, type FakeHost } from '../host/testing';
import { TrayMenu } from './TrayMenu';

let host: FakeHost;
const sent = () => host.calls.map((c) => c.cmd).filter((c) => !c.startsWith('plugin:event|'));
const loggedIn = (autoSync: boolean) =>
  localStorage.setItem(SYNC_CONFIG_KEY, JSON.stringify({ user: { email: 'doc@example.test' }, hasAccessToken: true, autoSync }));

beforeEach(() => {
  localStorage.clear();
  host = installFakeHost('tray-menu');
  for (const cmd of ['show_main_window_cmd', 'close_tray_menu', 'navigate_main', 'quit_app', 'set_auto_sync']) host.handle(cmd, () => null);
});
afterEach(() => {
  cleanup();
  host.uninstall();
});

describe('tray menu', () => {
  it('marks the document while mounted', () => {
    const { unmount } = render(<TrayMenu />);
    expect(document.documentElement.classList.contains('tray-menu-window')).toBe(true);
    expect(document.body.classList.contains('tray-menu-window')).toBe(true);
    unmount();
    expect(document.documentElement.classList.contains('tray-menu-window')).toBe(false);
    expect(document.body.classList.contains('tray-menu-window')).toBe(false);
  });

  it('sends its commands in order, and stops at a failure with its log line', async () => {
    render(<TrayMenu />);
    await act(async () => fireEvent.click(screen.getByText('显示主窗口')));
    await act(async () => fireEvent.click(screen.getByText('登录云同步')));
    await act(async () => fireEvent.click(screen.getByText('退出程序')));
    expect(sent()).toEqual(['show_main_window_cmd', 'close_tray_menu', 'navigate_main', 'close_tray_menu', 'quit_app']);
    expect(host.calls.find((c) => c.cmd === 'navigate_main')?.args).toEqual({ path: '/cloud-sync?auth=1' });

    host.calls.length = 0;
    host.handle('show_main_window_cmd', () => {
      throw 'gone';
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await act(async () => fireEvent.click(screen.getByText('显示主窗口')));
    expect(sent()).toEqual(['show_main_window_cmd']);
    expect(error).toHaveBeenCalledWith('Failed to show main window:', 'gone');
  });

  it('switches auto sync ahead of the answer and turns the switch back when the call fails', async () => {
    loggedIn(false);
    render(<TrayMenu />);
    const toggle = screen.getByTestId('tray-auto-sync');
    expect(screen.queryByText('登录云同步')).toBeNull();
    expect(toggle.getAttribute('aria-checked')).toBe('false');

    await act(async () => fireEvent.click(toggle));
    expect(host.calls.at(-1)).toEqual({ cmd: 'set_auto_sync', args: { enabled: true } });
    expect(toggle.getAttribute('aria-checked')).toBe('true');

    let fail!: (reason: string) => void;
    host.handle('set_auto_sync', () => new Promise((_r, reject) => (fail = reject)));
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await act(async () => fireEvent.click(toggle));
    expect(toggle.getAttribute('aria-checked')).toBe('false');
    await act(async () => fail('main window gone'));
    expect(toggle.getAttribute('aria-checked')).toBe('true');
    expect(error).toHaveBeenCalledWith('Failed to set auto sync:', 'main window gone');
  });

  it('re-reads the configuration on "tray-toggle-sync"', async () => {
    loggedIn(false);
    render(<TrayMenu />);
    await act(async () => {});
    loggedIn(true);
    act(() => host.emit('tray-toggle-sync'));
    expect(screen.getByTestId('tray-auto-sync').getAttribute('aria-checked')).toBe('true');
  });

  it('logs a listener that cannot be registered', async () => {
    host.handle('plugin:event|listen', () => {
      throw 'Command plugin:event|listen not allowed by ACL';
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<TrayMenu />);
    await act(async () => {});
    expect(error).toHaveBeenCalledWith('[TrayMenu] Failed to listen tray-toggle-sync:', 'Command plugin:event|listen not allowed by ACL');
  });
});
