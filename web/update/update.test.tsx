import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router-dom';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '../host/testing';
import { UPDATER_PROGRESS_EVENT } from '../host/updater';
import { i18n, initI18n } from '../shell/i18n';
import { AboutPage } from './AboutPage';
import { CHECK_INTERVAL_MS, LAST_CHECKED_KEY, UpdateProvider, type UpdateContext } from './UpdateProvider';
import { UpdateToast } from './UpdateToast';
import { useAppVersion } from './useAppVersion';
import { useUpdate } from './useUpdate';

const START = Date.UTC(2025, 5, 1, 8, 0, 0);
const OFFER = { available: true, currentVersion: '0.4.1', version: '0.5.0', date: null, body: 'Faster statistics' };

let host: FakeHost;
let ctx: UpdateContext;

function Probe() {
  ctx = useUpdate();
  return null;
}

function Where() {
  return <span data-testid="path">{useLocation().pathname}</span>;
}

function mount(children: React.ReactNode = null, path = '/stats') {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <UpdateProvider>
        <Probe />
        <Where />
        {children}
      </UpdateProvider>
    </MemoryRouter>,
  );
}

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const checks = () => host.calls.filter((c) => c.cmd === 'plugin:updater|check').length;
const stored = () => Number(localStorage.getItem(LAST_CHECKED_KEY));

beforeAll(() => {
  initI18n();
});
beforeEach(() => {
  vi.useFakeTimers({ now: START });
  localStorage.clear();
  host = installFakeHost('main');
  host.handle('is_portable', () => false);
  host.handle('plugin:updater|check', () => OFFER);
});
afterEach(() => {
  cleanup();
  host.uninstall();
  vi.useRealTimers();
});

describe('automatic checks', () => {
  it('asks is_portable at once, checks 2.5 s after mount and again 12 hours after the stored check', async () => {
    mount();
    await advance(0);
    expect(host.calls.map((c) => c.cmd)).toEqual(['is_portable']);
    expect(ctx).toMatchObject({ status: 'idle', hasUpdate: false, isPortable: false });

    await advance(2499);
    expect(checks()).toBe(0);
    await advance(1);
    expect(checks()).toBe(1);
    expect(stored()).toBe(START + 2500);
    expect(ctx).toMatchObject({ status: 'available', hasUpdate: true, toastOpen: true, update: OFFER });
    expect(ctx.nextCheckAt).toBe(START + 2500 + CHECK_INTERVAL_MS);

    await advance(CHECK_INTERVAL_MS - 1);
    expect(checks()).toBe(1);
    await advance(1);
    expect(checks()).toBe(2);
    expect(stored()).toBe(START + 2500 + CHECK_INTERVAL_MS);
  });

  it('waits for 12 hours after a later check stored by the other window', async () => {
    mount();
    await advance(2500);
    // The tray-menu window checked an hour later.
    localStorage.setItem(LAST_CHECKED_KEY, String(START + 2500 + 3_600_000));
    await advance(CHECK_INTERVAL_MS);
    expect(checks()).toBe(1);
    await advance(3_600_000);
    expect(checks()).toBe(2);
  });

  it('stores the check time before a failing check, logs the failure and shows no update', async () => {
    host.handle('plugin:updater|check', () => {
      throw 'Command plugin:updater|check not allowed by ACL';
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    mount();
    await advance(2500);
    expect(stored()).toBe(START + 2500);
    expect(ctx).toMatchObject({ status: 'error', hasUpdate: false, error: 'Command plugin:updater|check not allowed by ACL' });
    expect(error).toHaveBeenCalledWith('检查更新失败:', 'Command plugin:updater|check not allowed by ACL');
  });

  it('counts a failed is_portable as a portable copy, which is not updated in place', async () => {
    host.handle('is_portable', () => {
      throw 'no registry';
    });
    mount();
    await advance(2500);
    expect(ctx).toMatchObject({ isPortable: true, status: 'available' });
    await act(() => ctx.downloadAndInstall());
    expect(host.calls.some((c) => c.cmd === 'plugin:updater|download_and_install')).toBe(false);
  });

  it('reports "up_to_date" when nothing newer is offered', async () => {
    host.handle('plugin:updater|check', () => null);
    mount();
    await advance(2500);
    expect(ctx).toMatchObject({ status: 'up_to_date', hasUpdate: false, toastOpen: false });
  });
});

describe('download, install and restart', () => {
  it('follows the progress to "ready" and restarts through the process plugin', async () => {
    let finish!: () => void;
    host.handle('plugin:updater|download_and_install', () => {
      host.emit(UPDATER_PROGRESS_EVENT, { event: 'Started', contentLength: 400 });
      host.emit(UPDATER_PROGRESS_EVENT, { event: 'Progress', chunkLength: 100 });
      return new Promise<null>((resolve) => (finish = () => resolve(null)));
    });
    host.handle('plugin:process|restart', () => null);
    mount();
    await advance(2500);

    let done!: Promise<void>;
    act(() => void (done = ctx.downloadAndInstall()));
    await advance(0);
    expect(ctx).toMatchObject({ status: 'downloading', hasUpdate: true, percent: 25 });
    // A check that comes due meanwhile leaves the download alone.
    await act(() => ctx.checkForUpdates());
    expect(checks()).toBe(1);

    host.emit(UPDATER_PROGRESS_EVENT, { event: 'Progress', chunkLength: 300 });
    host.emit(UPDATER_PROGRESS_EVENT, { event: 'Finished' });
    await act(async () => {
      finish();
      await done;
    });
    expect(ctx).toMatchObject({ status: 'ready', hasUpdate: true, percent: 100 });
    expect(host.calls.some((c) => c.cmd === 'plugin:process|restart')).toBe(false);
    await act(() => ctx.restart());
    expect(host.calls.at(-1)?.cmd).toBe('plugin:process|restart');
  });

  it('turns a refused package into an error', async () => {
    host.handle('plugin:updater|download_and_install', () => {
      throw 'the update package signature does not verify';
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    mount();
    await advance(2500);
    await act(() => ctx.downloadAndInstall());
    expect(ctx).toMatchObject({ status: 'error', hasUpdate: false, error: 'the update package signature does not verify' });
  });

  it.each(['ready', 'downloading'] as const)('reads the stored check time once when a check comes due while %s', async (status) => {
    let fail!: (reason: string) => void;
    host.handle('plugin:updater|download_and_install', () =>
      status === 'ready' ? null : new Promise<null>((_resolve, reject) => (fail = reject)),
    );
    vi.spyOn(console, 'error').mockImplementation(() => {});
    mount();
    await advance(2500);
    let done!: Promise<void>;
    act(() => void (done = ctx.downloadAndInstall()));
    await advance(CHECK_INTERVAL_MS - 1);
    expect(ctx.status).toBe(status);

    const getItem = vi.spyOn(Storage.prototype, 'getItem');
    for (let i = 0; i < 20; i++) await act(() => vi.advanceTimersToNextTimerAsync());
    expect(getItem.mock.calls.filter(([key]) => key === LAST_CHECKED_KEY)).toHaveLength(1);
    expect(checks()).toBe(1);

    if (status === 'downloading') {
      // The skipped check runs once the download has failed.
      await act(async () => {
        fail('connection reset');
        await done;
      });
      await advance(0);
      expect(checks()).toBe(2);
    }
  });

  it('useUpdate outside a provider throws', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(() => useUpdate())).toThrow('useUpdate must be used within UpdateProvider');
  });
});

describe('UpdateToast', () => {
  it('appears for an automatic find, closes on "稍后" and leads to /about', async () => {
    mount(<UpdateToast />);
    await advance(0);
    expect(screen.queryByTestId('update-toast')).toBeNull();
    await advance(2500);
    expect(screen.getByTestId('update-toast').textContent).toContain('版本 v0.5.0 已发布');

    fireEvent.click(screen.getByText('稍后'));
    expect(screen.queryByTestId('update-toast')).toBeNull();
    expect(ctx.hasUpdate).toBe(true);

    act(() => ctx.openToast());
    fireEvent.click(screen.getByText('查看详情'));
    expect(screen.getByTestId('path').textContent).toBe('/about');
    expect(screen.queryByTestId('update-toast')).toBeNull();
  });
});

describe('about page', () => {
  it('shows the manual download links to a portable copy instead of the download button', async () => {
    host.handle('is_portable', () => true);
    host.handle('plugin:app|version', () => '0.4.1');
    mount(<AboutPage />, '/about');
    await advance(2500);
    expect(screen.getByTestId('about-portable').textContent).toContain('便携版不支持自动更新');
    expect(screen.queryByTestId('about-download')).toBeNull();
    const links = screen.getByTestId('about-portable').querySelectorAll('a');
    expect(Array.from(links, (a) => a.textContent)).toEqual(['GitHub 下载', '国内下载']);
    // No table holds these texts: every language shows their Chinese defaults, beside its own texts.
    for (const [language, translated] of [['en-US', 'Automatic update checks are on'], ['ja-JP', 'アップデートの自動確認はオンです']]) {
      await act(() => i18n.changeLanguage(language));
      expect(screen.getByTestId('about-portable').querySelector('p')!.textContent, language).toBe('便携版不支持自动更新，请手动下载最新版本');
      expect(Array.from(links, (a) => a.textContent), language).toEqual(['GitHub 下载', '国内下载']);
      expect(screen.getByTestId('about-page').textContent, language).toContain(translated);
    }
    await act(() => i18n.changeLanguage('zh-CN'));
    for (const link of links) {
      expect(link.getAttribute('target')).toBe('_blank');
      expect(link.getAttribute('href')).toMatch(/^https?:\/\//);
    }
  });
});

describe('failures on the about page', () => {
  const failure = () => screen.queryByTestId('about-update-failure')?.textContent ?? null;
  const TECHNICAL = 'cannot fetch the update manifest https://updates.example/latest.json?channel=x&key=secret (Connection refused)';

  afterEach(() => act(() => i18n.changeLanguage('zh-CN')));

  it('says a failed step in a short sentence of the current language and logs the technical text with its address cut', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.handle('plugin:updater|check', () => {
      throw TECHNICAL;
    });
    mount(<AboutPage />, '/about');
    await advance(2500);
    expect(failure()).toBe('检查更新失败，请检查网络连接后重试。');
    await act(() => i18n.changeLanguage('en-US'));
    expect(failure()).toBe('Could not check for updates. Check your network connection and try again.');
    expect(screen.getByTestId('about-page').textContent).not.toContain('cannot fetch');
    const logged = 'cannot fetch the update manifest https://updates.example/latest.json (Connection refused)';
    expect(error).toHaveBeenCalledWith('检查更新失败:', logged);
    expect(ctx).toMatchObject({ status: 'error', failedStep: 'check', error: logged });

    // A check that succeeds takes the sentence away; a failed download brings its own.
    host.handle('plugin:updater|check', () => OFFER);
    host.handle('plugin:updater|download_and_install', () => {
      throw 'connection reset';
    });
    await act(() => ctx.checkForUpdates());
    expect(failure()).toBeNull();
    await act(() => ctx.downloadAndInstall());
    expect(failure()).toBe('The update could not be downloaded or installed. Please try again later.');
    expect(error).toHaveBeenCalledWith('下载更新失败:', 'connection reset');
  });

  it('tells a failed restart while the installed update waits', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    host.handle('plugin:updater|download_and_install', () => null);
    host.handle('plugin:process|restart', () => {
      throw 'cannot start the new executable';
    });
    await act(() => i18n.changeLanguage('ja-JP'));
    mount(<AboutPage />, '/about');
    await advance(2500);
    await act(() => ctx.downloadAndInstall());
    await act(() => ctx.restart());
    expect(ctx.status).toBe('ready');
    expect(failure()).toBe('再起動できませんでした。プログラムを閉じて、もう一度開いてください。');
  });
});

describe('useAppVersion', () => {
  it('starts with the built-in version and takes the host answer', async () => {
    host.handle('plugin:app|version', () => '0.4.2');
    const { result } = renderHook(() => useAppVersion());
    expect(result.current.version).toBe('0.4.1');
    await vi.waitFor(() => expect(result.current.version).toBe('0.4.2'));
  });

  it.each([
    ['a refusal', () => Promise.reject('Command plugin:app|version not allowed by ACL')],
    ['an empty answer', () => ''],
  ])('keeps the built-in version after %s', async (_name, answer) => {
    host.handle('plugin:app|version', answer);
    const { result } = renderHook(() => useAppVersion());
    await vi.waitFor(() => expect(host.calls.some((c) => c.cmd === 'plugin:app|version')).toBe(true));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current.version).toBe('0.4.1');
  });
});
