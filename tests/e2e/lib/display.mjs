// A virtual X display (Xvfb), optionally with a notification area (trayer), and optionally closed to
// clients without its X authority cookie. Plain JavaScript so that benchmarks run by node use it as
// well as the end-to-end tests.
import { execFileSync, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { chmodSync, existsSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';

export function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

export async function waitFor(what, fn, timeoutMs = 20_000, everyMs = 100) {
  const start = Date.now();
  let lastError;
  for (;;) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (err) {
      lastError = err;
    }
    if (Date.now() - start > timeoutMs) {
      throw new Error(`timed out waiting for ${what}${lastError ? `: ${String(lastError)}` : ''}`);
    }
    await sleep(everyMs);
  }
}

/**
 * Writes a fresh cookie for the display into an X authority file readable by its owner alone. The
 * cookie goes in on stdin: on a command line any local user could read it.
 */
function writeCookie(file, display) {
  rmSync(file, { force: true });
  execFileSync('xauth', ['-q', '-f', file, 'source', '-'], { input: `add ${display} . ${randomBytes(16).toString('hex')}\n`, stdio: ['pipe', 'ignore', 'pipe'] });
  chmodSync(file, 0o600);
}

export class Display {
  constructor(name, proc, authFile) {
    this.name = name;
    this.proc = proc;
    this.authFile = authFile;
    this.tray = undefined;
  }

  /**
   * `tray`: start a notification area. `authFile`: the X authority file to make; the display then
   * refuses clients without its cookie (its clients need XAUTHORITY, see `env`).
   */
  static async start(opts = {}) {
    for (let n = 90 + Math.floor(Math.random() * 400); ; n++) {
      if (existsSync(`/tmp/.X${n}-lock`)) continue;
      if (opts.authFile) writeCookie(opts.authFile, `:${n}`);
      const auth = opts.authFile ? ['-auth', opts.authFile] : [];
      const proc = spawn('Xvfb', [`:${n}`, '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', ...auth], { stdio: 'ignore' });
      await waitFor(`Xvfb :${n}`, () => existsSync(`/tmp/.X11-unix/X${n}`) || proc.exitCode !== null, 10_000, 50);
      if (proc.exitCode === null) {
        const display = new Display(`:${n}`, proc, opts.authFile);
        if (opts.tray) await display.startTray();
        return display;
      }
    }
  }

  /** What a client of this display needs in its environment. */
  env() {
    return { DISPLAY: this.name, ...(this.authFile ? { XAUTHORITY: this.authFile } : {}) };
  }

  // A notification area on the display, so that the tray icon exists.
  async startTray() {
    this.tray = spawn('trayer', ['--edge', 'bottom', '--align', 'right', '--widthtype', 'pixel', '--width', '200', '--height', '32'], {
      stdio: 'ignore',
      env: { ...process.env, ...this.env() },
    });
    await sleep(500);
  }

  xdotool(...args) {
    return execFileSync('xdotool', args, { env: { ...process.env, ...this.env() }, encoding: 'utf8' }).trim();
  }

  // The X window of the program's notification-area icon (needs the tray).
  async trayIconWindow() {
    return waitFor('the tray icon', () => {
      let ids = [];
      try {
        ids = this.xdotool('search', '--class', 'quillamar').split('\n').filter(Boolean);
      } catch {
        return undefined;
      }
      return ids.find((id) => {
        const m = this.xdotool('getwindowgeometry', id).match(/Geometry: (\d+)x(\d+)/);
        return m && Number(m[1]) <= 48 && Number(m[2]) <= 48;
      });
    });
  }

  async stop() {
    this.tray?.kill('SIGKILL');
    this.proc.kill('SIGTERM');
    await sleep(100);
  }
}
