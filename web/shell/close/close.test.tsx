import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '../../host/testing';
import { initI18n } from '../i18n';
import { CloseBehaviorDialog } from './CloseBehaviorDialog';
import { useTray } from './useTray';

// The cloud configuration as the tray events see it: logged in or not, and the automatic-sync flag.
const cloud = vi.hoisted(() => ({ config: { user: null as object | null, accessToken: null as string | null, autoSync: false } }));
vi.mock('../../cloud', () => ({
  getSyncConfig: () => ({ ...cloud.config }),
  isLoggedIn: (c: { user: unknown; accessToken: unknown }) => Boolean(c.user && c.accessToken),
  updateSyncConfig: (patch: object) => Object.assign(cloud.config, patch),
}));

initI18n();

let host: FakeHost;
const flush = () => act(async () => {});
const sent = () => host.calls.map((c) => c.cmd).filter((c) => !c.startsWith('plugin:event|'));
const EVENTS = ['window-close-requested', 'tray-quit', 'tray-toggle-sync', 'tray-set-auto-sync'];

function refuse(cmd: string, text = `${cmd} refused`) {
  host.handle(cmd, () => {
    throw text;
  });
}

async function mountTray(label = 'main', onCloseRequested?: () => void) {
  host = installFakeHost(label);
  for (const cmd of ['plugin:window|hide', 'plugin:window|destroy', 'plugin:process|exit']) host.handle(cmd, () => null);
  const hook = renderHook(() => useTray({ onCloseRequested }));
  await flush();
  return hook;
}
const emit = (event: string, payload?: unknown) => act(async () => host.emit(event, payload));

beforeEach(() => {
  localStorage.clear();
  cloud.config = { user: null, accessToken: null, autoSync: false };
});
afterEach(() => {
  cleanup();
  host?.uninstall();
});

describe('useTray', () => {
  it('listens to the four events in the main window only and removes them on unmount', async () => {
    const hook = await mountTray();
    expect(host.calls.filter((c) => c.cmd === 'plugin:event|listen').map((c) => c.args.event)).toEqual(EVENTS);
    hook.unmount();
    expect(host.calls.filter((c) => c.cmd === 'plugin:event|unlisten').map((c) => c.args.event)).toEqual(EVENTS);
    host.uninstall();

    await mountTray('tray-menu');
    expect(host.calls).toEqual([]);
  });

  it.each([
    ['minimize', ['plugin:window|hide'], false],
    ['exit', ['plugin:process|exit'], false],
    [null, [], true],
    ['Minimize', [], true],
  ])('on a close request with %j stored: sends %j, asks %s', async (stored, commands, asks) => {
    if (stored) localStorage.setItem('qlmr.closeBehavior', stored);
    const onCloseRequested = vi.fn();
    const { result } = await mountTray('main', onCloseRequested);
    await emit('window-close-requested');
    expect(sent()).toEqual(commands);
    expect(result.current.showCloseConfirm).toBe(asks);
    expect(onCloseRequested).toHaveBeenCalledTimes(asks ? 1 : 0);
    if (!asks) return;
    // Asked again while open: it stays open and the callback runs again.
    await emit('window-close-requested');
    expect(result.current.showCloseConfirm).toBe(true);
    expect(onCloseRequested).toHaveBeenCalledTimes(2);
  });

  it('sends the exit with code 0 and hides the window it runs in', async () => {
    const { result } = await mountTray();
    await act(() => result.current.hideToTray());
    await act(() => result.current.forceQuit());
    expect(host.calls.filter((c) => !c.cmd.startsWith('plugin:event|'))).toEqual([
      { cmd: 'plugin:window|hide', args: { label: 'main' } },
      { cmd: 'plugin:process|exit', args: { code: 0 } },
    ]);
  });

  it('stores a remembered choice, closes the question and carries the choice out', async () => {
    const { result } = await mountTray();
    await emit('window-close-requested');
    await act(() => result.current.handleCloseBehavior('minimize', true));
    expect(localStorage.getItem('qlmr.closeBehavior')).toBe('minimize');
    expect(result.current.showCloseConfirm).toBe(false);
    expect(sent()).toEqual(['plugin:window|hide']);
    // The next close hides at once.
    await emit('window-close-requested');
    expect(result.current.showCloseConfirm).toBe(false);
    expect(sent()).toEqual(['plugin:window|hide', 'plugin:window|hide']);
  });

  it('stores nothing for a choice that is not remembered', async () => {
    const { result } = await mountTray();
    await emit('window-close-requested');
    await act(() => result.current.handleCloseBehavior('exit', false));
    expect(localStorage.getItem('qlmr.closeBehavior')).toBeNull();
    expect(sent()).toEqual(['plugin:process|exit']);
  });

  it('quits on "tray-quit", also while the question is open, storing nothing', async () => {
    const { result } = await mountTray();
    await emit('window-close-requested');
    await emit('tray-quit');
    expect(sent()).toEqual(['plugin:process|exit']);
    expect(result.current.showCloseConfirm).toBe(true);
    expect(localStorage.length).toBe(0);
  });

  it('destroys the window when the exit fails, and logs each failure', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { result } = await mountTray();
    refuse('plugin:process|exit');
    await emit('tray-quit');
    expect(sent()).toEqual(['plugin:process|exit', 'plugin:window|destroy']);
    expect(error.mock.calls).toEqual([['[useTray] Failed to exit:', 'plugin:process|exit refused']]);

    refuse('plugin:window|destroy');
    await act(() => result.current.forceQuit());
    expect(error.mock.calls.at(-1)).toEqual(['[useTray] Failed to destroy window:', 'plugin:window|destroy refused']);

    refuse('plugin:window|hide');
    await act(() => result.current.hideToTray());
    expect(error.mock.calls.at(-1)).toEqual(['[useTray] Failed to hide window:', 'plugin:window|hide refused']);
  });

  describe('automatic sync from the tray', () => {
    const loggedIn = () => (cloud.config = { user: { id: 1 }, accessToken: 'a', autoSync: false });

    it('flips on "tray-toggle-sync": twice in a row leaves it as it was, with two log lines', async () => {
      const log = vi.spyOn(console, 'log').mockImplementation(() => {});
      loggedIn();
      await mountTray();
      await emit('tray-toggle-sync');
      expect(cloud.config.autoSync).toBe(true);
      await emit('tray-toggle-sync');
      expect(cloud.config.autoSync).toBe(false);
      expect(log.mock.calls).toEqual([
        ['[useTray] Sync toggled:', true],
        ['[useTray] Sync toggled:', false],
      ]);
    });

    it.each([
      [{ enabled: true }, true],
      [{ enabled: false }, false],
      [{}, false],
      [null, false],
      [{ enabled: 'yes' }, false],
    ])('sets it from "tray-set-auto-sync" %j to %s', async (payload, expected) => {
      vi.spyOn(console, 'log').mockImplementation(() => {});
      loggedIn();
      cloud.config.autoSync = !expected;
      await mountTray();
      await emit('tray-set-auto-sync', payload);
      expect(cloud.config.autoSync).toBe(expected);
    });

    it.each([
      [{ user: null, accessToken: 'a' }, 'tray-toggle-sync', '[useTray] Cannot toggle sync: not logged in'],
      [{ user: { id: 1 }, accessToken: null }, 'tray-set-auto-sync', '[useTray] Cannot set auto sync: not logged in'],
    ])('changes nothing while not logged in (%j, %s)', async (config, event, line) => {
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
      cloud.config = { ...config, autoSync: false };
      await mountTray();
      await emit(event, { enabled: true });
      expect(cloud.config.autoSync).toBe(false);
      expect(warn).toHaveBeenCalledWith(line);
    });
  });
});

describe('CloseBehaviorDialog', () => {
  function dialog(open = true) {
    const onClose = vi.fn();
    const onConfirm = vi.fn();
    const view = render(<CloseBehaviorDialog open={open} onClose={onClose} onConfirm={onConfirm} />);
    return { onClose, onConfirm, setOpen: (o: boolean) => view.rerender(<CloseBehaviorDialog open={o} onClose={onClose} onConfirm={onConfirm} />) };
  }
  const remember = () => screen.getByRole('checkbox', { name: '记住我的选择' }) as HTMLInputElement;

  beforeEach(() => {
    vi.useFakeTimers();
    document.body.style.overflow = 'auto';
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    document.body.removeAttribute('style');
  });

  it('passes the chosen tile and the state of the box', () => {
    const d = dialog();
    const panel = screen.getByRole('dialog', { name: '关闭窗口' });
    expect(panel.textContent).toContain('请选择关闭窗口后的行为');
    expect((panel.closest('.vk-overlay') as HTMLElement).style.zIndex).toBe('10001');
    fireEvent.click(screen.getByRole('button', { name: /退出程序/ }));
    fireEvent.click(remember());
    fireEvent.click(screen.getByRole('button', { name: /最小化到托盘/ }));
    expect(d.onConfirm.mock.calls).toEqual([
      ['exit', false],
      ['minimize', true],
    ]);
  });

  it('is dismissed by Escape, the backdrop and the X button', () => {
    const d = dialog();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    const [backdrop, x] = screen.getAllByRole('button', { name: '取消' });
    fireEvent.click(backdrop);
    fireEvent.click(x);
    expect(d.onClose).toHaveBeenCalledTimes(3);
    expect(d.onConfirm).not.toHaveBeenCalled();
  });

  it('stays 160 ms after closing, locks page scrolling while drawn, and opens unticked again', () => {
    const d = dialog();
    expect(document.body.style.overflow).toBe('hidden');
    fireEvent.click(remember());
    d.setOpen(false);
    expect(screen.getByRole('dialog').dataset.state).toBe('closed');
    expect(remember().checked).toBe(false);
    act(() => vi.advanceTimersByTime(100));
    d.setOpen(true);
    act(() => vi.advanceTimersByTime(500));
    expect(screen.getByRole('dialog').dataset.state).toBe('open');
    d.setOpen(false);
    act(() => vi.advanceTimersByTime(159));
    expect(screen.queryByRole('dialog')).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.body.style.overflow).toBe('auto');
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(d.onClose).not.toHaveBeenCalled();
  });
});
