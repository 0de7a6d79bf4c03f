import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'puppeteer-core';
import { Display, launch, recordEvent, waitFor, type AppProcess } from './lib/harness';

let display: Display;
let app: AppProcess;
let tray: Page;
let main: Page;

beforeAll(async () => {
  // With a notification area: only there is a hidden main window brought back by the tray menu.
  display = await Display.start({ tray: true });
  app = await launch(display);
  tray = await app.page('tray-menu');
  main = await app.page('main');
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
});

const visible = async (label: string) => (await app.invoke('main', 'plugin:window|is_visible', { label }))[1];
const showTrayMenu = async () => expect(await app.invoke('main', 'plugin:window|show', { label: 'tray-menu' })).toEqual(['ok', null]);
const click = (page: Page, testId: string) => page.$eval(`[data-testid="${testId}"]`, (el) => (el as HTMLElement).click());

/** Collects the payloads of a host event in the main window. */
const record = (event: string) => recordEvent(main, event);

describe('tray-menu page', () => {
  it('renders the menu without the main layout, marked as the tray window', async () => {
    await tray.waitForSelector('[data-testid="tray-show"]');
    const page = await tray.evaluate(() => ({
      path: location.pathname,
      classes: [document.documentElement.classList.contains('tray-menu-window'), document.body.classList.contains('tray-menu-window')],
      labels: Array.from(document.querySelectorAll('[role^="menuitem"]'), (el) => el.textContent),
    }));
    expect(page).toEqual({ path: '/tray-menu', classes: [true, true], labels: ['显示主窗口', '登录云同步', '退出程序'] });
    // Transparent around the menu panel.
    const transparent = () => tray.evaluate(() => [document.documentElement, document.body].map((el) => getComputedStyle(el).backgroundColor));
    await waitFor('a transparent page', async () => (await transparent()).every((c) => c === 'rgba(0, 0, 0, 0)'));
  });

  it('shows the main window and hides itself', async () => {
    expect(await app.invoke('main', 'plugin:window|hide')).toEqual(['ok', null]);
    await showTrayMenu();
    await click(tray, 'tray-show');
    await waitFor('the main window', async () => (await visible('main')) === true);
    await waitFor('the tray menu to hide', async () => (await visible('tray-menu')) === false);
  });

  it('while logged out, opens the cloud login in the main window', async () => {
    const navigations = await record('qlmr:navigate');
    expect(await app.invoke('main', 'plugin:window|hide')).toEqual(['ok', null]);
    await showTrayMenu();
    await click(tray, 'tray-login');
    await waitFor('the main window', async () => (await visible('main')) === true);
    await waitFor('the tray menu to hide', async () => (await visible('tray-menu')) === false);
    expect(await navigations()).toEqual([{ path: '/cloud-sync?auth=1', replace: true }]);
    // The cloud page opens the login dialog and drops the parameter from the address.
    await main.waitForSelector('[data-testid="cloud-login-not-built"]');
    await waitFor('the parameter to go', () => main.evaluate(() => location.pathname + location.search === '/cloud-sync'));
  });

  it('while logged in, shows the user and switches auto sync through the main window', async () => {
    const requests = await record('tray-set-auto-sync');
    // What the main window stores after a login: the user and the marker of a stored token, no token.
    await main.evaluate(() =>
      localStorage.setItem('qlmr_sync_config', JSON.stringify({ user: { email: 'doc@example.test' }, hasAccessToken: true, autoSync: false })),
    );
    await tray.waitForSelector('[data-testid="tray-auto-sync"]');
    expect(await tray.$eval('[data-testid="tray-sync-user"]', (el) => el.textContent)).toContain('doc@example.test');
    await click(tray, 'tray-auto-sync');
    await waitFor('the request to reach the main window', async () => (await requests()).length === 1);
    expect(await requests()).toEqual([{ enabled: true }]);
    expect(await tray.$eval('[data-testid="tray-auto-sync"]', (el) => el.getAttribute('aria-checked'))).toBe('true');
  });

  it('quits the program', async () => {
    // The page may go with the process before the click's answer comes back.
    await click(tray, 'tray-quit').catch(() => undefined);
    const exit = await app.exited;
    expect(exit.code).toBe(0);
  });
});
