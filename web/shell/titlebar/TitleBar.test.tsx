import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '../../host/testing';
import { initI18n } from '../i18n';
import { TitleBar } from './TitleBar';

initI18n();

let host: FakeHost;
let maximized: boolean;
const windowCalls = () => host.calls.filter((c) => c.cmd.startsWith('plugin:window|')).map((c) => `${c.cmd.slice(14)}@${c.args.label}`);
const flush = () => act(async () => {});

beforeEach(() => {
  host = installFakeHost('main');
  maximized = false;
  host.handle('plugin:window|is_maximized', () => maximized);
  for (const cmd of ['start_dragging', 'toggle_maximize', 'minimize', 'close']) host.handle(`plugin:window|${cmd}`, () => null);
});
afterEach(() => {
  cleanup();
  host.uninstall();
});

describe('TitleBar', () => {
  it('asks for the maximised state on mount and again on every resize of the window', async () => {
    maximized = true;
    render(<TitleBar />);
    await flush();
    expect(screen.getByRole('button', { name: '还原' })).toBeTruthy();
    // Restored by the system: only the resize event tells.
    maximized = false;
    await act(async () => host.emit('qlmr://resize', { width: 1180, height: 760 }));
    expect(screen.getByRole('button', { name: '最大化' })).toBeTruthy();
    expect(windowCalls()).toEqual(['is_maximized@main', 'is_maximized@main']);
  });

  it('starts dragging on a left press in the drag region only, and toggles on a double click', async () => {
    render(<TitleBar />);
    await flush();
    const drag = screen.getByTestId('titlebar-drag');
    fireEvent.mouseDown(drag, { button: 2 });
    fireEvent.mouseDown(drag, { button: 1 });
    fireEvent.mouseDown(screen.getByText('Quillamar'), { button: 0 });
    fireEvent.doubleClick(drag);
    await flush();
    expect(windowCalls().slice(1)).toEqual(['start_dragging@main', 'toggle_maximize@main']);
  });

  it('sends the window operations of its buttons and leaves the state to the resize event', async () => {
    render(<TitleBar />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: '最小化' }));
    fireEvent.click(screen.getByRole('button', { name: '最大化' }));
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    await flush();
    expect(windowCalls().slice(1)).toEqual(['minimize@main', 'toggle_maximize@main', 'close@main']);
    expect(screen.getByRole('button', { name: '最大化' })).toBeTruthy();
  });

  it('calls onCloseClick instead of closing the window when given', async () => {
    const onCloseClick = vi.fn();
    render(<TitleBar onCloseClick={onCloseClick} />);
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    await flush();
    expect(onCloseClick).toHaveBeenCalledOnce();
    expect(windowCalls()).not.toContain('close@main');
  });

  it.each([
    ['minimize', () => fireEvent.click(screen.getByRole('button', { name: '最小化' })), '[TitleBar] Failed to minimize:'],
    ['toggle_maximize', () => fireEvent.click(screen.getByRole('button', { name: '最大化' })), '[TitleBar] Failed to toggle maximize:'],
    ['toggle_maximize', () => fireEvent.doubleClick(screen.getByTestId('titlebar-drag')), '[TitleBar] Failed to toggle maximize:'],
    ['close', () => fireEvent.click(screen.getByRole('button', { name: '关闭' })), '[TitleBar] Failed to close:'],
    ['start_dragging', () => fireEvent.mouseDown(screen.getByTestId('titlebar-drag'), { button: 0 }), '[TitleBar] Failed to start dragging:'],
  ])('logs a refused %s', async (cmd, act_, line) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.handle(`plugin:window|${cmd}`, () => {
      throw `Command plugin:window|${cmd} not allowed by ACL`;
    });
    render(<TitleBar />);
    await flush();
    act_();
    await flush();
    expect(error).toHaveBeenCalledWith(line, `Command plugin:window|${cmd} not allowed by ACL`);
  });

  it('logs a failed state check and keeps the last known state', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    maximized = true;
    render(<TitleBar />);
    await flush();
    host.handle('plugin:window|is_maximized', () => {
      throw 'gone';
    });
    await act(async () => host.emit('qlmr://resize', { width: 1, height: 1 }));
    expect(error).toHaveBeenCalledWith('[TitleBar] Failed to check maximized state on resize:', 'gone');
    expect(screen.getByRole('button', { name: '还原' })).toBeTruthy();
    cleanup();
    render(<TitleBar />);
    await flush();
    expect(error).toHaveBeenCalledWith('[TitleBar] Failed to check maximized state:', 'gone');
    expect(screen.getByRole('button', { name: '最大化' })).toBeTruthy();
  });

  it('removes its resize subscription on unmount, also when unmounted before it was set up', async () => {
    const first = render(<TitleBar />);
    await flush();
    first.unmount();
    render(<TitleBar />).unmount();
    await flush();
    const unlistens = host.calls.filter((c) => c.cmd === 'plugin:event|unlisten');
    expect(unlistens).toHaveLength(2);
    expect(unlistens.every((c) => c.args.event === 'qlmr://resize')).toBe(true);
    maximized = true;
    host.emit('qlmr://resize', { width: 1, height: 1 });
    await flush();
    expect(windowCalls().filter((c) => c === 'is_maximized@main')).toHaveLength(2);
  });
});
