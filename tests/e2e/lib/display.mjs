// A virtual X display (Xvfb), optionally with a notification area (trayer), and optionally closed to
// clients without its X authority cookie. Plain JavaScript so that benchmarks run by node use it as
// well as the end-to-end tests.
import { execFileSync, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { chmodSync, existsSync, rmSync } from 'node:fs';
import { createConnection, createServer } from 'node:net';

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

/** The MIT-MAGIC-COOKIE-1 the authority file holds for the display. */
function cookie(file, display) {
  const line = execFileSync('xauth', ['-f', file, 'list', display], { encoding: 'utf8' }).split('\n')[0];
  const [, name, hex] = line.trim().split(/\s+/);
  return [name, Buffer.from(hex, 'hex')];
}

/**
 * Asks the display server which window owns a selection (0: none), speaking the X protocol over
 * the display's local socket: the notification area is there once it owns its selection.
 */
async function selectionOwner(display, authFile, selection) {
  const pad = (k) => Buffer.alloc((4 - (k % 4)) % 4);
  const [authName, authData] = authFile ? cookie(authFile, display) : ['', Buffer.alloc(0)];
  const socket = createConnection(`/tmp/.X11-unix/X${display.slice(1)}`);
  let received = Buffer.alloc(0);
  let want = null;
  const read = (n) =>
    new Promise((resolve, reject) => {
      want = { n, resolve, reject };
      take();
    });
  const take = () => {
    if (!want || received.length < want.n) return;
    const { n, resolve } = want;
    want = null;
    resolve(received.subarray(0, n));
    received = received.subarray(n);
  };
  socket.on('data', (d) => {
    received = Buffer.concat([received, d]);
    take();
  });
  const failed = new Promise((_, reject) => {
    socket.on('error', reject);
    socket.on('close', () => reject(new Error(`the display ${display} closed the connection`)));
  });
  const ask = async (request, n) => {
    socket.write(request);
    return Promise.race([read(n), failed]);
  };
  try {
    // Connection set-up, little-endian, protocol 11.0.
    const name = Buffer.from(authName, 'latin1');
    const head = Buffer.alloc(12);
    head.writeUInt8(0x6c, 0);
    head.writeUInt16LE(11, 2);
    head.writeUInt16LE(name.length, 6);
    head.writeUInt16LE(authData.length, 8);
    const setup = await ask(Buffer.concat([head, name, pad(name.length), authData, pad(authData.length)]), 8);
    const rest = await Promise.race([read(setup.readUInt16LE(6) * 4), failed]);
    if (setup[0] !== 1) throw new Error(`the display ${display} refused the connection: ${rest.toString('latin1', 0, setup[1])}`);
    // InternAtom, then GetSelectionOwner; a reply starts with 1, an error with 0.
    const atomName = Buffer.from(selection, 'latin1');
    const intern = Buffer.concat([Buffer.alloc(8), atomName, pad(atomName.length)]);
    intern.writeUInt8(16, 0);
    intern.writeUInt16LE(intern.length / 4, 2);
    intern.writeUInt16LE(atomName.length, 4);
    const atom = await ask(intern, 32);
    if (atom[0] !== 1) throw new Error(`InternAtom ${selection} failed with error ${atom[1]}`);
    const get = Buffer.alloc(8);
    get.writeUInt8(23, 0);
    get.writeUInt16LE(2, 2);
    get.writeUInt32LE(atom.readUInt32LE(8), 4);
    const owner = await ask(get, 32);
    if (owner[0] !== 1) throw new Error(`GetSelectionOwner failed with error ${owner[1]}`);
    return owner.readUInt32LE(8);
  } finally {
    failed.catch(() => {});
    socket.destroy();
  }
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

  // A notification area on the display, so that the tray icon exists; resolves once it is there.
  async startTray() {
    const tray = spawn('trayer', ['--edge', 'bottom', '--align', 'right', '--widthtype', 'pixel', '--width', '200', '--height', '32'], {
      stdio: 'ignore',
      env: { ...process.env, ...this.env() },
    });
    this.tray = tray;
    await waitFor('the notification area', async () => {
      if (tray.exitCode !== null || tray.signalCode !== null) throw new Error(`trayer ended (${tray.exitCode ?? tray.signalCode})`);
      return (await selectionOwner(this.name, this.authFile, '_NET_SYSTEM_TRAY_S0')) !== 0;
    }, 20_000, 50);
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

  // Resolves once the server and the notification area have ended (the server removes its lock
  // and socket on the way).
  async stop() {
    const ended = (p) => (p && p.exitCode === null && p.signalCode === null ? new Promise((resolve) => p.once('exit', resolve)) : undefined);
    const waits = [ended(this.tray), ended(this.proc)];
    this.tray?.kill('SIGKILL');
    this.proc.kill('SIGTERM');
    await Promise.all(waits);
  }
}
