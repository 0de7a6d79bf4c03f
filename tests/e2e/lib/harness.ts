// Starts the end-to-end build of the program the way a user would run it, but isolated: the
// executable is copied to a temporary folder (its database lives beside it), HOME and the XDG
// folders are temporary, a private D-Bus session carries an unlocked keyring, and Xvfb provides
// the display. The web views are driven over the remote-debugging port with puppeteer-core.
import { spawnSync, type ChildProcess } from 'node:child_process';
import { Display, freePort, waitFor } from './display.mjs';
import { prepareProgram, programEnv, spawnProgram } from './program.mjs';
import { mkdtempSync, writeFileSync, chmodSync, readFileSync, readdirSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import puppeteer, { type Browser, type Page } from 'puppeteer-core';

export const ROOT = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../..');
export const E2E_EXE = path.join(ROOT, 'build/e2e/quillamar');
export const E2E_KEYDIR = path.join(ROOT, 'build/e2e/test-key');

export { Display, freePort, sleep, waitFor } from './display.mjs';
export { runPorts } from './ports.mjs';

/**
 * Settles as the promise does, or fails naming `what` once `ms` have passed: the bound on a wait
 * for an end that might never come.
 */
export function within<T>(what: string, ms: number, promise: Promise<T>): Promise<T> {
  let timer: NodeJS.Timeout | undefined;
  const bound = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} did not end within ${ms} ms`)), ms);
  });
  return Promise.race([promise, bound]).finally(() => clearTimeout(timer));
}

export interface LaunchOptions {
  /**
   * Folder holding the executable; made and filled when omitted. A folder passed in is the
   * caller's: this launch never removes it.
   */
  dir?: string;
  /**
   * HOME of the program; made when omitted. Reusing it keeps local storage and the keyring (stop
   * the run before with `{ keep: true }`). A folder passed in is the caller's.
   */
  home?: string;
  env?: Record<string, string>;
  /** Executable to copy (default: the end-to-end build). */
  exe?: string;
  /** Wait for both windows' documents (default true). */
  waitForWindows?: boolean;
  /** false: no session bus at all, so the secret store cannot be reached (default true). */
  secretService?: boolean;
  /**
   * The tray menu's page loads at start (the end-to-end build only; the program loads it when the
   * menu first opens), and the launch waits for it too. Default: true for the end-to-end build.
   */
  trayMenuAtStart?: boolean;
  /** How long one remote-debugging call may take (default 60 s); long benchmark loops need more. */
  protocolTimeoutMs?: number;
  /**
   * Runs the program as this unprivileged user (root ignores file modes); the program folder and
   * HOME are handed to it first.
   */
  user?: { uid: number; gid: number };
}

const settledClicks = new WeakSet<Page>();

// The folders launch() made, with the program each was made for, and the programs it started that
// have not been stopped: stop() removes a program's folders, cleanUpLaunches() whatever is left.
const madeFor = new Map<string, AppProcess>();
const running = new Set<AppProcess>();

/**
 * page.click() waits until no page transition is running: the element moves while it runs, and a
 * click lands where the element was measured.
 */
function clicksOnSettledPages(page: Page): Page {
  if (settledClicks.has(page)) return page;
  settledClicks.add(page);
  const click = page.click.bind(page);
  page.click = async (selector, options) => {
    await page.waitForFunction(() => !document.querySelector('.vk-page-transition:not([data-phase="idle"])'), { polling: 50, timeout: 10_000 });
    return click(selector, options);
  };
  return page;
}

export class AppProcess {
  stderr = '';
  stdout = '';
  readonly exited: Promise<{ code: number | null; signal: NodeJS.Signals | null; at: number }>;
  private browser?: Browser;
  private keepFolders = false;

  constructor(
    readonly proc: ChildProcess,
    readonly dir: string,
    readonly home: string,
    readonly port: number,
    readonly openedUrlsFile: string,
    private readonly protocolTimeoutMs = 60_000,
    /** Its tray menu's page loads at start. */
    readonly trayMenuAtStart = false,
  ) {
    proc.stderr?.on('data', (d) => (this.stderr += d.toString()));
    proc.stdout?.on('data', (d) => (this.stdout += d.toString()));
    this.exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal, at: Date.now() })));
  }

  get exe() {
    return path.join(this.dir, 'quillamar');
  }

  get dbFile() {
    return path.join(this.dir, 'userdata', 'quillamar.db');
  }

  async connect(): Promise<Browser> {
    if (this.browser?.connected) return this.browser;
    this.browser = await waitFor('the remote-debugging port', async () =>
      puppeteer.connect({ browserURL: `http://127.0.0.1:${this.port}`, defaultViewport: null, protocolTimeout: this.protocolTimeoutMs }),
    );
    return this.browser;
  }

  /** The page of the window with this label, once its document has loaded. */
  async page(label: 'main' | 'tray-menu'): Promise<Page> {
    const browser = await this.connect();
    return waitFor(`the ${label} window's page`, async () => {
      for (const t of browser.targets()) {
        if (t.type() !== 'page') continue;
        const page = await t.page();
        if (!page) continue;
        const l = await page.evaluate(() => (document.readyState === 'complete' ? window.__QLMR_HOST__?.label : undefined)).catch(() => undefined);
        if (l === label) return clicksOnSettledPages(page);
      }
      return undefined;
    });
  }

  /** invoke() from a window's page; resolves to ['ok', value] or ['err', error text]. */
  async invoke(label: 'main' | 'tray-menu', cmd: string, args?: unknown): Promise<['ok' | 'err', unknown]> {
    const page = await this.page(label);
    return page.evaluate(
      async (c, a) => {
        try {
          return ['ok', await window.__QLMR_HOST__!.invoke(c, a as Record<string, unknown>)] as ['ok', unknown];
        } catch (e) {
          return ['err', e instanceof Error ? e.message : e] as ['err', unknown];
        }
      },
      cmd,
      args ?? {},
    );
  }

  /** Addresses the program handed to the system's default browser. */
  openedUrls(): string[] {
    if (!existsSync(this.openedUrlsFile)) return [];
    return readFileSync(this.openedUrlsFile, 'utf8').split('\n').filter(Boolean);
  }

  /**
   * Ends the program (killed, unless it has ended already) and removes the folders launch() made for
   * it; one that another program started with it still holds stays until the end of the test file
   * (cleanUpLaunches). `keep`: they all stay until then, for files to be read or for the next launch
   * given them; a later stop() leaves them too.
   */
  async stop({ keep = false }: { keep?: boolean } = {}) {
    try {
      await this.browser?.disconnect();
    } catch {
      /* already gone */
    }
    if (this.proc.exitCode === null && this.proc.signalCode === null) {
      // The D-Bus wrapper's process group holds the program and the keyring daemon.
      try {
        process.kill(-this.proc.pid!, 'SIGKILL');
      } catch {
        /* gone */
      }
      await this.exited;
    }
    running.delete(this);
    this.keepFolders ||= keep;
    if (this.keepFolders) return;
    // One that a program started later with it has not been stopped yet waits for the end of the file.
    const inUse = (folder: string) => [...running].some((other) => other.dir === folder || other.home === folder);
    for (const [folder, app] of madeFor) {
      if (app !== this || inUse(folder)) continue;
      removeTree(folder);
      madeFor.delete(folder);
    }
  }
}

/** Starts the program on the display; resolves once both windows have loaded (by default). */
export async function launch(display: Display, opts: LaunchOptions = {}): Promise<AppProcess> {
  const dir = opts.dir ?? mkdtempSync(path.join(tmpdir(), 'qlmr-e2e-app-'));
  const home = opts.home ?? mkdtempSync(path.join(tmpdir(), 'qlmr-e2e-home-'));
  const made = [opts.dir ? [] : [dir], opts.home ? [] : [home]].flat();
  let app: AppProcess;
  try {
    app = await start(display, opts, dir, home);
  } catch (err) {
    for (const folder of made) removeTree(folder);
    throw err;
  }
  running.add(app);
  for (const folder of made) madeFor.set(folder, app);
  if (opts.waitForWindows !== false) {
    await Promise.race([
      Promise.all([app.page('main'), ...(app.trayMenuAtStart ? [app.page('tray-menu')] : [])]),
      app.exited.then((e) => {
        throw new Error(`program exited early (${e.code ?? e.signal}): ${app.stderr.slice(-2000)}`);
      }),
    ]);
  }
  return app;
}

async function start(display: Display, opts: LaunchOptions, dir: string, home: string): Promise<AppProcess> {
  prepareProgram(opts.exe ?? E2E_EXE, dir, home);
  // The "default browser": records every address it is asked to open.
  const openedUrlsFile = path.join(home, 'opened-urls.txt');
  const opener = path.join(home, 'bin', 'xdg-open');
  writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedUrlsFile}'\n`);
  chmodSync(opener, 0o755);
  const port = await freePort();
  const trayMenuAtStart = opts.trayMenuAtStart ?? (opts.exe === undefined || opts.exe === E2E_EXE);
  const env: Record<string, string> = {
    PATH: `${path.join(home, 'bin')}:${process.env.PATH}`,
    LANG: 'C.UTF-8',
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
    QT_QPA_PLATFORM: 'xcb',
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    ...programEnv({ home, display: display.name, debugPort: port }),
    ...(trayMenuAtStart ? { QLMR_E2E_TRAY_MENU_AT_START: '1' } : {}),
    ...opts.env,
  };
  if (opts.user) for (const owned of [dir, home]) spawnSync('chown', ['-R', `${opts.user.uid}:${opts.user.gid}`, owned]);
  const proc = spawnProgram(dir, env, { secretService: opts.secretService !== false, user: opts.user, busFolder: path.join(home, 'run') });
  return new AppProcess(proc, dir, home, port, openedUrlsFile, opts.protocolTimeoutMs, trayMenuAtStart);
}

export function removeTree(dir: string) {
  rmSync(dir, { recursive: true, force: true });
}

/**
 * Ends every program launch() started that has not been stopped, and removes every folder it made,
 * kept ones included. The end-to-end suite runs it after each test file.
 */
export async function cleanUpLaunches(): Promise<void> {
  for (const app of [...running]) await app.stop({ keep: true });
  for (const folder of madeFor.keys()) removeTree(folder);
  madeFor.clear();
}

/** The private session bus of a program started by launch(): read from the program's own environment. */
export function sessionBusAddress(app: AppProcess): string {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const comm = stat.slice(stat.indexOf('(') + 1, close);
      const ppid = Number(stat.slice(close + 2).split(' ')[1]);
      if (comm !== 'quillamar' || ppid !== app.proc.pid) continue;
      const vars = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      const bus = vars.find((v) => v.startsWith('DBUS_SESSION_BUS_ADDRESS='));
      if (bus) return bus.slice('DBUS_SESSION_BUS_ADDRESS='.length);
    } catch {
      /* the process went away meanwhile */
    }
  }
  throw new Error('no session bus found for the program');
}

/** Runs secret-tool against the program's keyring; input goes to its standard input (a secret to store). */
export function secretTool(app: AppProcess, args: string[], input?: string): { status: number | null; stdout: string; stderr: string } {
  const r = spawnSync('secret-tool', args, {
    input,
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: sessionBusAddress(app) },
    encoding: 'utf8',
    timeout: 20_000,
  });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

/**
 * Collects the payloads of a host event in a window's page, from now on; answers a function that
 * reads what has arrived so far.
 */
export async function recordEvent<T = unknown>(page: Page, event: string): Promise<() => Promise<T[]>> {
  await page.evaluate(async (name) => {
    const w = window as unknown as { recorded: Record<string, unknown[]> };
    w.recorded ??= {};
    w.recorded[name] = [];
    const id = window.__QLMR_HOST__!.on(name, (m) => w.recorded[name].push(m.payload));
    await window.__QLMR_HOST__!.invoke('plugin:event|listen', { event: name, handler: id });
  }, event);
  return () => page.evaluate((name) => (window as unknown as { recorded: Record<string, unknown[]> }).recorded[name], event) as Promise<T[]>;
}

/** What the program's keyring holds under one of its entry names, read past the program; null when absent. */
export function keyringEntry(app: AppProcess, name: string): string | null {
  const r = secretTool(app, ['lookup', 'server', 'com.quillamar.dev', 'user', name]);
  return r.status === 0 ? r.stdout : null;
}

// The record store's character table and its per-row insert, for the SQL cases and the insert benchmark.
export const GACHA_TABLE = `CREATE TABLE IF NOT EXISTS gacha_records (record_uid TEXT PRIMARY KEY, uid TEXT NOT NULL, pool_id TEXT NOT NULL,
  pool_name TEXT NOT NULL, char_id TEXT NOT NULL, char_name TEXT NOT NULL, rarity INTEGER NOT NULL, is_new INTEGER NOT NULL,
  is_free INTEGER NOT NULL, gacha_ts TEXT NOT NULL, seq_id TEXT NOT NULL, fetched_at INTEGER NOT NULL,
  category TEXT NOT NULL DEFAULT 'character', FOREIGN KEY (uid) REFERENCES accounts(uid))`;
export const GACHA_INSERT = `INSERT OR IGNORE INTO gacha_records (record_uid, uid, pool_id, pool_name, char_id, char_name, rarity, is_new,
  is_free, gacha_ts, seq_id, fetched_at, category) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)`;
