import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '../../host/testing';
import type { GameAccount } from '../../store';
import { App } from '../app/App';
import { i18n, initI18n } from '../i18n';
import { titleKeyForPath } from '../routes/nav';
import { accountDisplay } from './Sidebar';

// The neighbours the layout reads, reduced to the values it shows.
const fake = vi.hoisted(() => ({
  sync: { status: 'not_logged_in', lastSyncAt: null as string | null },
  hasUpdate: false,
  account: null as unknown,
  healthSubscribers: 0,
}));
vi.mock('../../cloud', () => ({
  useSyncConfig: () => fake.sync,
  useServerHealth: () => {
    fake.healthSubscribers += 1;
    return { isHealthy: null, checking: false, checkHealth: () => {} };
  },
  getSyncConfig: () => ({ user: null, accessToken: null, autoSync: false }),
  isLoggedIn: () => false,
  updateSyncConfig: () => {},
  CloudSyncPage: () => <p>cloud page</p>,
  LeaderboardPage: () => <p>leaderboard page</p>,
}));
vi.mock('../../update', () => ({
  UpdateProvider: ({ children }: { children: ReactNode }) => <>{children}</>,
  useUpdate: () => ({ hasUpdate: fake.hasUpdate }),
  UpdateToast: () => null,
  AboutPage: () => <p>about page</p>,
}));
vi.mock('../../tray', () => ({ TrayMenu: () => <p>tray menu</p> }));
vi.mock('../settings', () => ({ SettingsPage: () => <p>settings page</p> }));
vi.mock('../../records/pages/RecordsPage', () => ({ RecordsPage: () => <p>records page</p> }));
vi.mock('../../records/pages/StatsPage', () => ({ StatsPage: () => <p>stats page</p> }));
vi.mock('../../records/pages/ImportPage', () => ({ ImportPage: () => <p>import page</p> }));
vi.mock('../../records/pages/AccountPage', () => ({ AccountPage: () => <p>account page</p> }));
vi.mock('../../store/hooks', () => ({ useAccounts: () => ({ activeAccount: fake.account }) }));

initI18n();

let host: FakeHost;
const flush = () => act(async () => {});

async function start(path: string) {
  window.history.replaceState(null, '', path);
  const view = render(<App />);
  await flush();
  return view;
}
const heading = () => screen.getByRole('heading', { level: 1 }).textContent;
const sidebar = () => screen.getByRole('complementary', { name: '侧边栏' });
const navigateEvent = (payload: unknown) => act(async () => host.emit('qlmr:navigate', payload));

beforeEach(() => {
  localStorage.clear();
  fake.sync = { status: 'not_logged_in', lastSyncAt: null };
  fake.hasUpdate = false;
  fake.account = null;
  fake.healthSubscribers = 0;
  host = installFakeHost('main');
  host.handle('plugin:window|is_maximized', () => false);
  host.handle('plugin:window|hide', () => null);
  // jsdom has no canvas: the particle background then draws nothing.
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  vi.stubGlobal('matchMedia', (query: string) => ({ matches: false, media: query, addEventListener() {}, removeEventListener() {} }));
});
afterEach(async () => {
  cleanup();
  host.uninstall();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  await i18n.changeLanguage('zh-CN');
});

describe('routes', () => {
  it('redirects "/" to "/stats" in place, inside the layout, with the statistics title', async () => {
    const entries = window.history.length;
    await start('/');
    expect(window.location.pathname).toBe('/stats');
    expect(window.history.length).toBe(entries);
    expect(heading()).toBe('数据统计');
    expect(screen.getByRole('button', { name: '最小化' })).toBeTruthy();
    expect(fake.healthSubscribers).toBeGreaterThan(0);
  });

  it('keeps a page chosen while the redirect from "/" still animates', async () => {
    await start('/');
    expect(document.querySelector('.vk-page-transition')?.getAttribute('data-phase')).toBe('exit');
    fireEvent.click(sidebar().querySelector('a[href="/account"]')!);
    await flush();
    expect(window.location.pathname).toBe('/account');
    await act(() => new Promise((r) => setTimeout(r, 500)));
    expect(window.location.pathname).toBe('/account');
    expect(screen.getByText('account page')).toBeTruthy();
  });

  it('shows the tray page without the layout, and nothing at all outside the table', async () => {
    const tray = await start('/tray-menu');
    expect(tray.container.textContent).toBe('tray menu');
    expect(host.calls).toEqual([]);
    cleanup();
    const none = await start('/nowhere');
    expect(none.container.innerHTML).toBe('');
  });

  it('mounts each page at its route', async () => {
    await start('/about');
    expect(heading()).toBe('关于');
    expect(screen.getByText('about page')).toBeTruthy();
    cleanup();
    await start('/settings');
    expect(screen.getByText('settings page')).toBeTruthy();
    cleanup();
    await start('/records');
    expect(screen.getByText('records page')).toBeTruthy();
    cleanup();
    await start('/sync');
    expect(heading()).toBe('同步记录');
    expect(screen.getByText('import page')).toBeTruthy();
    cleanup();
    await start('/account');
    expect(screen.getByText('account page')).toBeTruthy();
    cleanup();
    await start('/stats');
    expect(heading()).toBe('数据统计');
    expect(screen.getByText('stats page')).toBeTruthy();
  });

  it.each([
    ['/', 'nav.stats'],
    ['/stats', 'nav.stats'],
    ['/cloud-sync', 'nav.cloudSync'],
    ['/sync', 'nav.sync'],
    ['/a-b-c', 'nav.aBC'],
    ['/x-Y', 'nav.x-Y'],
  ])('titles %s with %s', (path, key) => {
    expect(titleKeyForPath(path)).toBe(key);
  });
});

describe('sidebar', () => {
  it('opens collapsed for a stored "true" and stores "0" and "1" on each flip', async () => {
    localStorage.setItem('qlmr.sidebarCollapsed', 'true');
    await start('/stats');
    expect(sidebar().dataset.collapsed).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: '展开侧边栏' }));
    expect(sidebar().dataset.collapsed).toBe('false');
    expect(localStorage.getItem('qlmr.sidebarCollapsed')).toBe('0');
    fireEvent.click(screen.getByRole('button', { name: '折叠侧边栏' }));
    expect(sidebar().dataset.collapsed).toBe('true');
    expect(localStorage.getItem('qlmr.sidebarCollapsed')).toBe('1');
  });

  it('lists the entries in order, marks the current one and gives tooltips only while collapsed', async () => {
    await start('/records');
    const links = screen.getAllByRole('link').slice(0, 8);
    expect(links.map((a) => [a.getAttribute('href'), a.textContent])).toEqual([
      ['/stats', '数据统计'],
      ['/records', '抽卡记录'],
      ['/sync', '同步记录'],
      ['/account', '账号管理'],
      ['/cloud-sync', '云同步'],
      ['/leaderboard', '排行榜'],
      ['/settings', '设置'],
      ['/about', '关于'],
    ]);
    expect(links.filter((a) => a.getAttribute('aria-current') === 'page').map((a) => a.getAttribute('href'))).toEqual(['/records']);
    expect(links.some((a) => a.title)).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: '折叠侧边栏' }));
    expect(screen.getAllByRole('link').map((a) => a.title)).toEqual([...links.map((a) => a.textContent), '添加账号', '未登录同步账号']);
  });

  it('marks the about entry while an update is there: a badge expanded, a dot collapsed', async () => {
    fake.hasUpdate = true;
    await start('/stats');
    const about = () => document.querySelector('a[href="/about"]')!;
    expect(screen.getByRole('img', { name: '有新版本可用' }).textContent).toBe('新');
    expect(about().querySelector('.vk-update-badge')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '折叠侧边栏' }));
    expect(about().querySelector('.vk-update-badge')).toBeNull();
    expect(about().querySelector('.vk-update-dot')!.getAttribute('title')).toBe('有新版本可用');
    fireEvent.click(screen.getByRole('button', { name: '展开侧边栏' }));
    await act(() => i18n.changeLanguage('en-US'));
    expect(about().querySelector('.vk-update-badge')!.textContent).toBe('NEW');
  });

  it('links the account item to the account page and shows the active account', async () => {
    fake.account = { uid: '1:1001', provider: 'hypergryph', channelName: '官服', roles: [{ serverId: '1', roleId: '1001', nickName: '管理员' }], addedAt: 0 };
    await start('/stats');
    const item = screen.getByRole('link', { name: /管理员/ });
    expect(item.getAttribute('href')).toBe('/account');
    expect(item.textContent).toBe('管管理员官服');
    fake.account = null;
    cleanup();
    await start('/stats');
    expect(screen.getByRole('link', { name: /添加账号/ }).textContent).toBe('添加账号点击添加游戏账号');
  });

  it.each([
    ['nickname', { roles: [{ serverId: '1', roleId: '7', nickName: '𝒜lice' }] }, '𝒜', '𝒜lice'],
    ['role id', { roles: [{ serverId: '1', roleId: '7' }] }, 'U', 'UID: 7'],
    ['key with a colon', { uid: 'gryphline@2:88', roles: [{ serverId: '', roleId: '' }] }, 'U', 'UID: 88'],
    ['key without a colon', { uid: 'hg-42', roles: [] }, 'U', 'UID: hg-42'],
  ])('names an account by its %s', (_, fields, initial, name) => {
    const account = { uid: '1:5', provider: 'hypergryph', channelName: '', addedAt: 0, ...fields } as GameAccount;
    expect(accountDisplay(account)).toEqual({ initial, name });
  });

  it.each([
    ['not_logged_in', null, '未登录同步账号'],
    ['disabled', null, '同步已关闭'],
    ['enabled', null, '同步已启用'],
    ['enabled', 'recent', '同步于 刚刚'],
    ['error', null, '连接异常'],
  ])('shows the cloud status %s (last sync %s) as "%s", linked to the cloud page', async (status, last, text) => {
    fake.sync = { status, lastSyncAt: last && new Date(Date.now() - 30_000).toISOString() };
    await start('/stats');
    const line = screen.getByRole('link', { name: text });
    expect(line.getAttribute('href')).toBe('/cloud-sync');
    expect(line.title).toBe('');
  });
});

describe('header theme switch', () => {
  it('switches to the other theme and plays its press animation for 420 ms', async () => {
    localStorage.setItem('qlmr.theme', 'light');
    await start('/stats');
    vi.useFakeTimers();
    const button = screen.getByRole('button', { name: '切换主题' });
    const shown = () => Array.from(button.querySelectorAll('[data-visible="true"] svg')).map((svg) => svg.getAttribute('class'));
    expect(shown()[0]).toContain('moon');
    fireEvent.click(button);
    expect(document.documentElement.dataset.theme).toBe('dark');
    expect(localStorage.getItem('qlmr.theme')).toBe('dark');
    expect(shown()[0]).toContain('sun');
    expect(button.className).toContain('vk-theme-toggle--animating');
    act(() => vi.advanceTimersByTime(419));
    expect(button.className).toContain('vk-theme-toggle--animating');
    act(() => vi.advanceTimersByTime(1));
    expect(button.className).not.toContain('vk-theme-toggle--animating');
  });
});

describe('navigate requests from the host', () => {
  it('navigates to the path, replacing the entry when asked, and plays a transition for a new query', async () => {
    await start('/cloud-sync');
    const entries = window.history.length;
    await navigateEvent({ path: '/cloud-sync?auth=1', replace: true });
    expect(window.location.pathname + window.location.search).toBe('/cloud-sync?auth=1');
    expect(window.history.length).toBe(entries);
    expect(document.querySelector('.vk-page-transition')!.getAttribute('data-phase')).toBe('exit');
    await navigateEvent({ path: '/records', replace: false });
    expect(window.location.pathname).toBe('/records');
    expect(window.history.length).toBe(entries + 1);
  });

  it.each([[{ path: '' }], [{ path: 42 }], [{ replace: true }], [null], ['/records'], [{ path: 'records' }], [{ path: '//elsewhere.example/x' }]])(
    'ignores %j',
    async (payload) => {
      await start('/stats');
      await navigateEvent(payload);
      expect(window.location.href).toBe(`${window.location.origin}/stats`);
    },
  );

  it('logs a listener that cannot be registered and removes its listener on unmount', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.handle('plugin:event|listen', (args) => {
      if (args.event === 'qlmr:navigate') throw 'Command plugin:event|listen not allowed by ACL';
      return args.handler;
    });
    const view = await start('/stats');
    expect(error).toHaveBeenCalledWith('[MainLayout] Failed to listen qlmr:navigate:', 'Command plugin:event|listen not allowed by ACL');
    view.unmount();
    cleanup();
    host.handle('plugin:event|listen', (args) => args.handler);
    const again = await start('/stats');
    again.unmount();
    expect(host.calls.filter((c) => c.cmd === 'plugin:event|unlisten' && c.args.event === 'qlmr:navigate')).toHaveLength(1);
  });
});

describe('closing the main window', () => {
  it('asks, lets Escape dismiss without storing, and hides at once once "minimize" is remembered', async () => {
    await start('/stats');
    await act(async () => host.emit('window-close-requested'));
    expect(screen.getByRole('dialog', { name: '关闭窗口' })).toBeTruthy();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(screen.getByRole('dialog').dataset.state).toBe('closed');
    expect(localStorage.getItem('qlmr.closeBehavior')).toBeNull();

    await act(async () => host.emit('window-close-requested'));
    fireEvent.click(screen.getByRole('checkbox', { name: '记住我的选择' }));
    fireEvent.click(screen.getByRole('button', { name: /最小化到托盘/ }));
    await flush();
    expect(localStorage.getItem('qlmr.closeBehavior')).toBe('minimize');
    expect(host.calls.filter((c) => c.cmd === 'plugin:window|hide')).toHaveLength(1);

    await act(async () => host.emit('window-close-requested'));
    expect(host.calls.filter((c) => c.cmd === 'plugin:window|hide')).toHaveLength(2);
    expect(screen.queryByRole('dialog', { name: '关闭窗口' })?.dataset.state ?? 'closed').toBe('closed');
  });
});
