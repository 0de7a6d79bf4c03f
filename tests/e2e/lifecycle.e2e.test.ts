// The program's life as a user meets it: quitting from the tray (with a notification area, while
// the page is busy, without losing what was just written), one running copy per user (a second
// start shows the first copy's window; a crashed copy's lock does not block the next start, nor
// does a lock the user cannot read or a folder where the socket goes), a page process that dies, a
// desktop without a notification area, and no display at all.
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { hostname, tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Display, launch, removeTree, waitFor, type AppProcess } from './lib/harness';
import { programEnv, spawnProgram } from './lib/program.mjs';

const running: AppProcess[] = [];
const started = async (...args: Parameters<typeof launch>) => {
  const app = await launch(...args);
  running.push(app);
  return app;
};

afterAll(async () => {
  for (const app of running) await app.stop();
});

/** The page processes of a running program: its web engine's renderers, below its process. */
function rendererPids(app: AppProcess): number[] {
  const parent = new Map<number, number>();
  const renderers: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parent.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
      if (readFileSync(`/proc/${entry}/cmdline`, 'utf8').includes('--type=renderer')) renderers.push(Number(entry));
    } catch {
      /* gone meanwhile */
    }
  }
  const below = (pid: number): boolean => {
    for (let p = parent.get(pid); p !== undefined && p > 1; p = parent.get(p)) if (p === app.proc.pid) return true;
    return false;
  };
  return renderers.filter(below);
}

const path = async (app: AppProcess) => new URL((await app.page('main')).url()).pathname;
const windowState = async (app: AppProcess) => ({
  visible: (await app.invoke('main', 'plugin:window|is_visible'))[1],
  minimized: (await app.invoke('main', 'plugin:window|is_minimized'))[1],
});

describe('with a notification area', () => {
  let display: Display;
  beforeAll(async () => {
    display = await Display.start({ tray: true });
  });
  afterAll(async () => {
    await display?.stop();
  });

  // The program runs without a session bus here: its exit status is the process's own, not a wrapper's.
  const options = { secretService: false } as const;

  it('reloads a window whose page process was killed, at its route', async () => {
    const app = await started(display, options);
    await display.trayIconWindow();
    await waitFor('the main layout', async () => (await app.page('main')).$('.vk-sidebar'));
    await app.invoke('tray-menu', 'navigate_main', { path: '/records' });
    await waitFor('the records page', async () => (await path(app)) === '/records');
    const pids = rendererPids(app);
    expect(pids.length).toBeGreaterThan(0);
    for (const pid of pids) process.kill(pid, 'SIGKILL');
    await waitFor('the log line', () => app.stderr.includes('[host] the page process of window main was killed'));
    // The window answers again, at the same route, with the host bridge in place.
    await waitFor('the main window back at /records', async () => (await path(app).catch(() => '')) === '/records' && (await app.invoke('main', 'plugin:app|version'))[0] === 'ok', 30_000);
    await waitFor('the records page drawn again', async () => (await app.page('main')).$('.vk-sidebar'));
    expect(rendererPids(app).some((pid) => !pids.includes(pid))).toBe(true);

    // quit_app while the main page is busy: it cannot act on "tray-quit", and the quit thread ends
    // the program through the road that writes the web profile.
    const main = await app.page('main');
    await main.evaluate(() => localStorage.setItem('qlmr.e2e.quit', 'kept'));
    main
      .evaluate(() => {
        void window.__QLMR_HOST__!.invoke('quit_app');
        const end = Date.now() + 60_000;
        while (Date.now() < end) {
          /* busy */
        }
      })
      .catch(() => {});
    const exit = await app.exited;
    expect(exit).toMatchObject({ code: 0, signal: null });

    // What was written just before the quit is there at the next start.
    const again = await started(display, { ...options, dir: app.dir, home: app.home });
    expect(await (await again.page('main')).evaluate(() => localStorage.getItem('qlmr.e2e.quit'))).toBe('kept');
    // A crash (the process killed) leaves its lock and socket behind.
    await again.stop();
    expect(readdirSync(`${app.home}/.local/share/com.quillamar.dev`)).toEqual(expect.arrayContaining(['instance.lock', 'instance.sock']));

    // The next start is not kept from starting by them, and a start after it hands over to it.
    const third = await started(display, { ...options, dir: app.dir, home: app.home });
    await (await third.page('main')).evaluate(() => localStorage.setItem('qlmr.e2e.first', 'mine'));
    expect(await third.invoke('main', 'plugin:window|hide')).toEqual(['ok', null]);
    expect(await windowState(third)).toMatchObject({ visible: false });
    const second = await started(display, { ...options, dir: app.dir, home: app.home, waitForWindows: false });
    expect(await second.exited).toMatchObject({ code: 0, signal: null });
    expect(second.stderr).toContain('[instance] the program is running already');
    await waitFor("the first copy's main window", async () => (await windowState(third)).visible === true);
    expect(await windowState(third)).toEqual({ visible: true, minimized: false });
    expect(await (await third.page('main')).evaluate(() => localStorage.getItem('qlmr.e2e.first'))).toBe('mine');

    // A tray-menu quit with a notification area ends with 0 (it used to crash on the way out).
    void third.invoke('tray-menu', 'quit_app').catch(() => {});
    expect(await third.exited).toMatchObject({ code: 0, signal: null });
  });
});

describe('without a notification area', () => {
  let display: Display;
  let app: AppProcess;
  beforeAll(async () => {
    display = await Display.start();
  });
  afterAll(async () => {
    await display?.stop();
  });

  it('starts, says so, and uses a notification area that appears later', async () => {
    app = await started(display);
    expect(app.stderr).toContain('[tray] no notification area');
    const main = await app.page('main');
    await waitFor('the main layout', () => main.$('.vk-sidebar'));
    await main.evaluate(() => localStorage.setItem('qlmr.closeBehavior', 'minimize'));
    await main.click('.titlebar-button--close');
    await waitFor('the window to minimise', async () => (await windowState(app)).minimized === true);
    expect((await windowState(app)).visible).toBe(true);
    expect(await app.invoke('tray-menu', 'show_main_window_cmd')).toEqual(['ok', null]);
    await waitFor('the window back', async () => (await windowState(app)).minimized === false);

    await display.startTray();
    const icon = await display.trayIconWindow();
    await main.click('.titlebar-button--close');
    await waitFor('the window to hide', async () => (await windowState(app)).visible === false);
    display.xdotool('mousemove', '--window', icon, '8', '8', 'click', '1');
    await waitFor('the window shown from the tray', async () => (await windowState(app)).visible === true);
  });

  it('is not kept from starting by a lock the user cannot read or a folder at the socket path', async () => {
    // An ordinary user: root reads a file of any mode.
    const user = { uid: 65534, gid: 65534 };
    const home = mkdtempSync(join(tmpdir(), 'qlmr-e2e-home-'));
    try {
      // What a crashed copy may leave: its lock, here of mode 000, and a folder where the socket goes.
      const data = join(home, '.local/share/com.quillamar.dev');
      mkdirSync(join(data, 'instance.sock'), { recursive: true });
      writeFileSync(join(data, 'instance.sock', 'kept.txt'), 'kept');
      writeFileSync(join(data, 'instance.lock'), `2147483600\nquillamar\n${hostname()}\n`);
      chmodSync(join(data, 'instance.lock'), 0);
      const first = await started(display, { home, user });
      expect(first.stderr).toContain(`[instance] took over ${data}/instance.lock: it was a file this user cannot read`);
      expect(readFileSync(join(data, 'instance.sock.stale-1', 'kept.txt'), 'utf8')).toBe('kept');
      // The copy listens where the folder was: a second start hands over to it.
      const second = await started(display, { dir: first.dir, home, user, waitForWindows: false });
      expect(await second.exited).toMatchObject({ code: 0, signal: null });
      expect(second.stderr).toContain('[instance] the program is running already');
      await first.stop();
    } finally {
      removeTree(home);
    }
  });

  it('fails to start without a display: the start-up sentence, the reason and status 101', async () => {
    const env = { PATH: process.env.PATH!, LANG: 'C.UTF-8', QT_QPA_PLATFORM: 'xcb', ...programEnv({ home: app.home }) };
    const proc = spawnProgram(app.dir, env, { secretService: false });
    let stderr = '';
    proc.stderr!.on('data', (d: Buffer) => (stderr += d.toString()));
    const code = await new Promise<number | null>((resolve) => proc.on('exit', (c) => resolve(c)));
    expect(code).toBe(101);
    expect(stderr).toMatch(/^启动应用程序失败: could not connect to display/m);
  });
});
