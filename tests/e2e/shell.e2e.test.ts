import { existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Display, ROOT, launch, recordEvent, waitFor, type AppProcess } from './lib/harness';
import { untilStill, watchTransition } from './lib/pages';

// Screenshots of the main window for the README; generated files, not kept in the repository.
const SCREENSHOTS = path.join(ROOT, 'build/screenshots');

let display: Display;
let app: AppProcess;
let main: Page;
let tray: Page;

beforeAll(async () => {
  display = await Display.start();
  app = await launch(display);
  main = await app.page('main');
  tray = await app.page('tray-menu');
  await waitFor('the main layout', () => main.$('.vk-sidebar'));
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
});

interface HostCall {
  cmd: string;
  args: Record<string, unknown>;
  /** Undefined while unanswered. */
  ok?: boolean;
  answer?: unknown;
}

/**
 * Records the page's host calls and their answers at the web channel's transport, below the
 * (frozen) bridge, so the page's own code runs unchanged.
 */
async function recordHostCalls(page: Page): Promise<() => Promise<HostCall[]>> {
  await page.evaluate(() => {
    type Rec = { calls: Map<number, HostCall> };
    const w = window as unknown as { qt: { webChannelTransport: { send(m: string): void; onmessage(m: { data: string }): void } }; hostCalls: Rec };
    const t = w.qt.webChannelTransport;
    if (w.hostCalls) {
      w.hostCalls.calls.clear();
      return;
    }
    w.hostCalls = { calls: new Map() };
    const send = t.send.bind(t);
    // Message types of the channel: 6 a call, 10 its reply, 1 a signal.
    t.send = (message: string) => {
      const m = JSON.parse(message);
      // A call's arguments: call id, command, argument object.
      if (m.type === 6 && Array.isArray(m.args)) w.hostCalls.calls.set(m.args[0], { cmd: m.args[1], args: m.args[2] });
      send(message);
    };
    const receive = t.onmessage;
    t.onmessage = (message: { data: string }) => {
      const m = JSON.parse(message.data);
      // An answer comes in the call's reply as [ok, answer], or later in the bridge's answer signal
      // as [[call id, ok, answer]]; host events are signals of [[name, payload]].
      const answer =
        m.type === 10 && Array.isArray(m.data) && m.data.length === 2
          ? [m.id, ...m.data]
          : m.type === 1 && typeof m.args?.[0]?.[0] === 'number'
            ? m.args[0]
            : undefined;
      const call = answer ? w.hostCalls.calls.get(answer[0]) : undefined;
      if (call) {
        call.ok = answer[1];
        call.answer = answer[2];
      }
      receive.call(t, message);
    };
  });
  return () => page.evaluate(() => Array.from((window as unknown as { hostCalls: { calls: Map<number, HostCall> } }).hostCalls.calls.values()));
}

const visible = async () => (await app.invoke('tray-menu', 'plugin:window|is_visible', { label: 'main' }))[1];
const headerTitle = () => main.$eval('h1', (h) => h.textContent);
const closeDialog = () => main.$('[role="dialog"][data-state="open"]');
const center = async (page: Page, selector: string) => {
  const box = (await (await page.$(selector))!.boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
};

describe('boot', () => {
  it('brings the main window to /stats inside the layout and the title bar, after the database is open', async () => {
    await waitFor('the redirect to /stats', async () => (await main.evaluate(() => location.pathname)) === '/stats');
    expect(await main.evaluate(() => history.length)).toBe(1);
    expect(await headerTitle()).toBe('数据统计');
    expect(await main.$$eval('.titlebar button', (bs) => bs.map((b) => b.getAttribute('aria-label')))).toEqual(['最小化', '最大化', '关闭']);
    expect(await main.$eval('.titlebar-title', (e) => e.textContent)).toBe('Quillamar');
    expect(await main.$$eval('.vk-sidebar-nav a', (as) => as.map((a) => a.getAttribute('href')))).toEqual([
      '/stats',
      '/records',
      '/sync',
      '/account',
      '/cloud-sync',
      '/leaderboard',
      '/settings',
      '/about',
    ]);
    expect(existsSync(app.dbFile)).toBe(true);
    expect(app.stderr).not.toMatch(/\[App\] 存储系统初始化失败: (?!Command plugin:sql\|load not allowed by ACL)/);
  });

  it('shows the tray page alone in the tray-menu window', async () => {
    expect(await tray.evaluate(() => location.pathname)).toBe('/tray-menu');
    expect(await tray.$('.titlebar')).toBeNull();
    expect(await tray.$('.vk-sidebar')).toBeNull();
    expect(await tray.evaluate(() => document.getElementById('root')!.childElementCount)).toBeGreaterThan(0);
  });
});

describe('title bar', () => {
  it('asks the host to move the window on a left press in the drag region, and the host accepts', async () => {
    const calls = await recordHostCalls(main);
    const at = await center(main, '.titlebar-drag');
    await main.mouse.move(at.x, at.y);
    await main.mouse.down({ button: 'right' });
    await main.mouse.up({ button: 'right' });
    await main.mouse.down({ button: 'left' });
    await main.mouse.up({ button: 'left' });
    const drags = await waitFor('the drag answer', async () => {
      const list = (await calls()).filter((c) => c.cmd === 'plugin:window|start_dragging');
      return list.length > 0 && list.every((c) => c.ok !== undefined) && list;
    });
    expect(drags).toEqual([{ cmd: 'plugin:window|start_dragging', args: { label: 'main' }, ok: true, answer: null }]);
    expect(app.stderr).not.toContain('[TitleBar]');
  });

  it('turns the middle button into restore and back through the resize that follows each toggle', async () => {
    // Xvfb has no window manager to carry out a maximise, so the resizes it would make are made
    // here; the page learns of the state only through them.
    const id = display.xdotool('search', '--onlyvisible', '--class', 'quillamar').split('\n').find((w) => /Geometry: 1180x760/.test(display.xdotool('getwindowgeometry', w)))!;
    expect(id).toBeTruthy();
    const middle = () => main.$eval('.titlebar button:nth-child(2)', (b) => b.getAttribute('aria-label'));
    await main.click('.titlebar button[aria-label="最大化"]');
    await waitFor('the maximised state', async () => (await app.invoke('main', 'plugin:window|is_maximized'))[1] === true);
    expect(await middle()).toBe('最大化');
    display.xdotool('windowsize', id, '1600', '1000');
    await waitFor('the restore button', async () => (await middle()) === '还原');
    await main.click('.titlebar button[aria-label="还原"]');
    await waitFor('the normal state', async () => (await app.invoke('main', 'plugin:window|is_maximized'))[1] === false);
    display.xdotool('windowsize', id, '1180', '760');
    await waitFor('the maximise button', async () => (await middle()) === '最大化');
    expect(await main.evaluate(() => window.innerWidth)).toBe(1180);
  });
});

describe('navigate requests from the tray menu', () => {
  it('navigate the main window in place and ignore paths that are not of this origin', async () => {
    expect(await app.invoke('tray-menu', 'navigate_main', { path: '/leaderboard' })).toEqual(['ok', null]);
    await waitFor('the leaderboard page', async () => (await headerTitle()) === '排行榜');
    expect(await main.evaluate(() => [location.pathname, history.length])).toEqual(['/leaderboard', 1]);
    const delivered = await recordEvent(main, 'qlmr:navigate');
    for (const path of ['//elsewhere.example/x', 'stats', '']) {
      expect(await app.invoke('tray-menu', 'navigate_main', { path })).toEqual(['ok', null]);
    }
    // The page's own listener is called with each event in the same turn as this one.
    await waitFor('the three requests in the page', async () => (await delivered()).length === 3);
    expect(await main.evaluate(() => location.href)).toBe('qlmr://localhost/leaderboard');
    expect(app.openedUrls()).toEqual([]);
    await app.invoke('tray-menu', 'navigate_main', { path: '/stats' });
    await waitFor('the statistics page', async () => (await main.evaluate(() => location.pathname)) === '/stats');
  });
});

describe('the page area', () => {
  const scrollTop = () => main.$eval('.vk-page-area', (el) => Math.round(el.scrollTop));
  const scrollTo = (top: number) => main.$eval('.vk-page-area', (el, y) => (el.scrollTop = y), top);
  /** Moves to the path and waits until its page has been entered. */
  const settle = async (path: string, move: () => Promise<unknown>) => {
    const entered = await watchTransition(main);
    await move();
    await waitFor(`the route ${path}`, async () => (await main.evaluate(() => location.pathname + location.search)) === path);
    await entered();
  };
  const byLink = (href: string) => () => main.click(`.vk-sidebar a[href="${href}"]`);

  it('opens a page of another route at the top; a change of the query alone keeps the place', async () => {
    await settle('/about', byLink('/about'));
    await scrollTo(400);
    expect(await scrollTop()).toBe(400);
    await settle('/settings', byLink('/settings'));
    expect(await scrollTop()).toBe(0);

    await scrollTo(250);
    await settle('/settings?from=tray', async () =>
      expect(await app.invoke('tray-menu', 'navigate_main', { path: '/settings?from=tray' })).toEqual(['ok', null]),
    );
    expect(await scrollTop()).toBe(250);
    await settle('/stats', byLink('/stats'));
  });
});

describe('theme', () => {
  const theme = (page: Page) => page.evaluate(() => document.documentElement.dataset.theme);
  const panelColour = (page: Page) => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--bg-1').trim());
  const settled = async () => {
    await waitFor('the page to settle', () => main.$('.vk-page-transition[data-phase="idle"]'));
    // Once the theme's cross-fade has ended.
    await untilStill(main);
  };

  it('recolours the tray menu when switched in the main window; each theme is photographed', async () => {
    mkdirSync(SCREENSHOTS, { recursive: true });
    const first = await theme(main);
    expect(first).toBe('light');
    expect(await theme(tray)).toBe('light');
    await settled();
    await main.screenshot({ path: path.join(SCREENSHOTS, 'main-light.png') });

    const trayLight = await panelColour(tray);
    await main.click('button[aria-label="切换主题"]');
    expect(await theme(main)).toBe('dark');
    await waitFor('the tray menu in the dark theme', async () => (await theme(tray)) === 'dark');
    expect(await panelColour(tray)).not.toBe(trayLight);
    expect(await tray.evaluate(() => localStorage.getItem('qlmr.theme'))).toBe('dark');
    await settled();
    await main.screenshot({ path: path.join(SCREENSHOTS, 'main-dark.png') });
    expect(existsSync(path.join(SCREENSHOTS, 'main-light.png')) && existsSync(path.join(SCREENSHOTS, 'main-dark.png'))).toBe(true);
  });
});

describe('closing the main window', () => {
  it('asks with the dialog; Escape keeps the window and stores nothing', async () => {
    await main.click('.titlebar-button--close');
    await waitFor('the close dialog', closeDialog);
    expect(await main.$eval('[role="dialog"]', (d) => d.textContent)).toContain('请选择关闭窗口后的行为');
    await main.keyboard.press('Escape');
    await waitFor('the dialog to go', async () => (await main.$('[role="dialog"]')) === null);
    expect(await visible()).toBe(true);
    expect(await main.evaluate(() => localStorage.getItem('qlmr.closeBehavior'))).toBeNull();
  });

  // This display has no notification area, which alone could bring a hidden window back: the
  // window goes to the taskbar instead (hidden to the tray: tray and lifecycle cases).
  it('minimises the window for a remembered "minimize", and the next close minimises without asking', async () => {
    const minimized = async () => (await app.invoke('main', 'plugin:window|is_minimized'))[1];
    await main.click('.titlebar-button--close');
    await waitFor('the close dialog', closeDialog);
    await main.click('.vk-close-dialog__remember input');
    await main.click('.vk-close-choice--minimize');
    await waitFor('the window to minimise', async () => (await minimized()) === true);
    expect(await visible()).toBe(true);
    expect(await main.evaluate(() => localStorage.getItem('qlmr.closeBehavior'))).toBe('minimize');

    expect(await app.invoke('tray-menu', 'show_main_window_cmd')).toEqual(['ok', null]);
    await waitFor('the window to come back', async () => (await minimized()) === false);
    await waitFor('the dialog to go', async () => (await main.$('[role="dialog"]')) === null);
    expect(await app.invoke('main', 'plugin:window|close')).toEqual(['ok', null]);
    await waitFor('the window to minimise again', async () => (await minimized()) === true);
    expect(await visible()).toBe(true);
    expect(await main.$('[role="dialog"]')).toBeNull();
  });

  it('ends the program with code 0 for a remembered "exit"', async () => {
    await main.evaluate(() => localStorage.setItem('qlmr.closeBehavior', 'exit'));
    await app.invoke('tray-menu', 'show_main_window_cmd');
    await waitFor('the window to show', async () => (await visible()) === true);
    void app.invoke('main', 'plugin:window|close').catch(() => {});
    const exit = await app.exited;
    expect(exit.code).toBe(0);
  });
});
