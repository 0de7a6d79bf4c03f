import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Display, launch, recordEvent, sleep, waitFor, type AppProcess } from './lib/harness';
import { processTree } from './lib/processes';

let display: Display;
let app: AppProcess;
let icon: string;

beforeAll(async () => {
  display = await Display.start({ tray: true });
  app = await launch(display);
  icon = await display.trayIconWindow();
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
});

// The web engine's page processes below the program's process.
function pageProcesses(root: number): number {
  return processTree(root).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer');
    } catch {
      return false;
    }
  }).length;
}

const visible = async (label: string) => (await app.invoke('main', 'plugin:window|is_visible', { label }))[1];
const click = (button: '1' | '3') => display.xdotool('mousemove', '--window', icon, '8', '8', 'click', button);

describe('tray icon', () => {
  it('shows the hidden main window on a left click', async () => {
    expect(await app.invoke('main', 'plugin:window|hide')).toEqual(['ok', null]);
    expect(await visible('main')).toBe(false);
    click('1');
    await waitFor('the main window', async () => (await visible('main')) === true);
  });

  it('opens the tray menu near the click point on a right click and reports the point', async () => {
    const tray = await app.page('tray-menu');
    const reported = await recordEvent<{ x: number; y: number }>(tray, 'tray-menu-position');
    expect(await visible('tray-menu')).toBe(false);
    click('3');
    await waitFor('the tray menu', async () => (await visible('tray-menu')) === true);
    const positions = await reported();
    expect(positions).toHaveLength(1);
    const iconGeometry = display.xdotool('getwindowgeometry', icon);
    const [, ix, iy] = iconGeometry.match(/Position: (\d+),(\d+)/)!.map(Number);
    expect(positions[0].x).toBe(ix + 8);
    expect(positions[0].y).toBe(iy + 8);
    // The menu lies on the screen, next to the click point.
    const menuId = display.xdotool('search', '--onlyvisible', '--class', 'quillamar').split('\n').find((id) => /Geometry: 236x244/.test(display.xdotool('getwindowgeometry', id)));
    expect(menuId).toBeTruthy();
    const [, mx, my] = display.xdotool('getwindowgeometry', menuId!).match(/Position: (\d+),(\d+)/)!.map(Number);
    expect(mx + 236).toBeLessThanOrEqual(1600);
    expect(my + 244).toBeLessThanOrEqual(1000);
    expect(Math.abs(mx + 236 - positions[0].x)).toBeLessThanOrEqual(236);
    expect(Math.abs(my + 244 - positions[0].y)).toBeLessThanOrEqual(244);
  });

  it('hides the tray menu when it loses the focus', async () => {
    expect(await visible('tray-menu')).toBe(true);
    display.xdotool('mousemove', '300', '300', 'click', '1');
    await waitFor('the tray menu to hide', async () => (await visible('tray-menu')) === false);
    expect(await visible('main')).toBe(true);
  });

  it('brings a closed tray menu back on the next right click', async () => {
    expect(await app.invoke('main', 'plugin:window|close', { label: 'tray-menu' })).toEqual(['ok', null]);
    await waitFor('the tray-menu window to go', async () => (await app.invoke('main', 'plugin:window|is_visible', { label: 'tray-menu' }))[0] === 'err');
    expect(await app.invoke('main', 'close_tray_menu')).toEqual(['ok', null]);
    click('3');
    await waitFor('a new tray menu', async () => (await visible('tray-menu')) === true);
    const tray = await app.page('tray-menu');
    expect(new URL(tray.url()).pathname).toBe('/tray-menu');
  });
});

describe('the tray menu as the program starts it', () => {
  it('has no page until the menu first opens, and shows once its page has loaded', async () => {
    await app.stop();
    app = await launch(display, { trayMenuAtStart: false });
    icon = await display.trayIconWindow();
    const browser = await app.connect();
    const pages = () => browser.targets().filter((t) => t.type() === 'page').map((t) => new URL(t.url()).pathname);
    // Nothing marks a page that does not load: time for a load begun at start to show.
    await sleep(1500);
    expect(pages()).toEqual(['/stats']);
    // One page process: the menu's window holds none.
    expect(pageProcesses(app.proc.pid!)).toBe(1);
    expect(await visible('tray-menu')).toBe(false);
    click('3');
    await waitFor('the tray menu', async () => (await visible('tray-menu')) === true);
    const tray = await app.page('tray-menu');
    expect(new URL(tray.url()).pathname).toBe('/tray-menu');
    expect(await tray.evaluate(() => document.querySelector('.tray-menu-panel') !== null)).toBe(true);
    expect(pageProcesses(app.proc.pid!)).toBe(2);
  });
});

