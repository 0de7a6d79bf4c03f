// The one-command demo: scripts/run.sh on a build without real endpoints starts the demo operator
// and the end-to-end build, here without a display, and prints the token to paste and how to see
// the program; signed in with that token, an import brings the whole demo history. As a newcomer
// starts it, it opens no remote-debugging port and its virtual display admits only holders of its
// cookie; --debug-port opens the port, with a warning. Ctrl-C ends the demo and removes what it made.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { copyFileSync, chownSync, existsSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, statSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { inflateSync } from 'node:zlib';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO_UID, demoFixture, shippedPools } from './fake-operator/demo.mjs';
import { AppProcess, ROOT, removeTree, sleep, waitFor } from './lib/harness';
import { runImport, signIn, storedPulls } from './lib/imports';
import { goTo } from './lib/pages';
import { processTree } from './lib/processes';

const TOKEN_PAGE = '/account/info/hg';

/** scripts/run.sh with these options, from a folder of its own, without a display. */
class Demo {
  readonly tmp = mkdtempSync(path.join(tmpdir(), 'qlmr-e2e-demo-'));
  readonly run: ChildProcess;
  readonly exited: Promise<number | null>;
  out = '';

  constructor(args: string[]) {
    const { DISPLAY: _d, WAYLAND_DISPLAY: _w, QLMR_E2E_PORTS: _p, ...env } = process.env;
    this.run = spawn(path.join(ROOT, 'scripts/run.sh'), args, { cwd: this.tmp, env: { ...env, TMPDIR: this.tmp }, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
    this.run.stdout!.on('data', (d) => (this.out += d.toString()));
    this.run.stderr!.on('data', (d) => (this.out += d.toString()));
    this.exited = new Promise((resolve) => this.run.on('exit', (code) => resolve(code)));
  }

  printed(re: RegExp): string | undefined {
    return re.exec(this.out)?.[1];
  }

  async started() {
    await waitFor('the demo to start', () => this.out.includes('Ctrl-C ends the demo'), 180_000, 200);
    const folder = path.dirname(this.printed(/The program's log: (\S+)\. Ctrl-C/)!);
    return { folder, operator: this.printed(/local demo operator \((http:\/\/127\.0\.0\.1:\d+)\)/)!, token: this.printed(/Account token:\s+(\S+)/)! };
  }

  /** The program's processes, once its main page has a renderer. */
  async programRunning(folder: string): Promise<number[]> {
    return waitFor(
      "the program's page process",
      () => {
        const pids = runningBelow(folder);
        return pids.some((pid) => readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) && pids;
      },
      120_000,
      200,
    );
  }

  async stop() {
    if (this.run.exitCode === null && this.run.signalCode === null) {
      this.run.kill('SIGINT');
      await Promise.race([this.exited, sleep(15_000)]);
      try {
        process.kill(-this.run.pid!, 'SIGKILL');
      } catch {
        /* gone */
      }
    }
    for (const pid of runningBelow(this.tmp)) process.kill(pid, 'SIGKILL');
    removeTree(this.tmp);
  }
}

/** Processes working in a folder below this one: what the demo started runs in its folder. */
function runningBelow(folder: string): number[] {
  return readdirSync('/proc')
    .filter((e) => /^\d+$/.test(e))
    .filter((pid) => {
      try {
        return readlinkSync(`/proc/${pid}/cwd`).startsWith(folder);
      } catch {
        return false;
      }
    })
    .map(Number);
}

/** The TCP ports these processes listen on. */
function listeningPorts(pids: number[]): { pid: number; port: number }[] {
  const portOfSocket = new Map<string, number>();
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    for (const line of readFileSync(table, 'utf8').trim().split('\n').slice(1)) {
      const [, local, , state, , , , , , inode] = line.trim().split(/\s+/);
      if (state === '0A') portOfSocket.set(inode, parseInt(local.split(':').pop()!, 16));
    }
  }
  return pids.flatMap((pid) => {
    let fds: string[] = [];
    try {
      fds = readdirSync(`/proc/${pid}/fd`);
    } catch {
      return [];
    }
    return fds.flatMap((fd) => {
      try {
        const inode = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`))?.[1];
        return inode && portOfSocket.has(inode) ? [{ pid, port: portOfSocket.get(inode)! }] : [];
      } catch {
        return [];
      }
    });
  });
}

/** Runs a command as a local user made for the test, removed afterwards whatever happens. */
async function withLocalUser(fn: (user: string, home: string) => Promise<void>) {
  const user = `qlmrdemo${process.pid % 100_000}${Math.floor(Math.random() * 1e4)}`;
  const made = spawnSync('useradd', ['--create-home', user], { encoding: 'utf8' });
  if (made.status !== 0) throw new Error(`useradd ${user}: ${made.stderr}`);
  try {
    await fn(user, spawnSync('getent', ['passwd', user], { encoding: 'utf8' }).stdout.split(':')[5]);
  } finally {
    const removed = spawnSync('userdel', ['--remove', user], { encoding: 'utf8' });
    if (removed.status !== 0) throw new Error(`userdel ${user}: ${removed.stderr}`);
  }
}

/** Runs a command as that user, with nothing of this process's environment but PATH and `env`. */
const asUser = (user: string, command: string[], env: Record<string, string> = {}) =>
  spawnSync('runuser', ['-u', user, '--', ...command], { cwd: '/', env: { PATH: process.env.PATH, ...env }, encoding: 'utf8' });

// Asks each port what a debugging client asks first; prints, by port, whether it answered as one.
const PROBE = `
const http = require('node:http');
const ask = (port) => new Promise((resolve) => {
  const req = http.get({ host: '127.0.0.1', port, path: '/json/version', timeout: 20000 }, (res) => {
    let body = '';
    res.on('data', (d) => (body += d));
    res.on('end', () => resolve(/webSocketDebuggerUrl/.test(body)));
  });
  req.on('timeout', () => req.destroy());
  req.on('error', () => resolve(false));
});
Promise.all(process.argv.slice(1).map(Number).map(ask)).then((answers) => console.log(JSON.stringify(answers)));
`;

/** The width and height of a PNG, and how many distinct colours its pixels have (8-bit RGB). */
function pngInfo(file: string) {
  const png = readFileSync(file);
  if (!png.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))) throw new Error(`${file} is not a PNG`);
  const [width, height] = [png.readUInt32BE(16), png.readUInt32BE(20)];
  const chunks: Buffer[] = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    if (png.toString('latin1', at + 4, at + 8) === 'IDAT') chunks.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(chunks));
  const colours = new Set<number>();
  for (let y = 0; y < height; y += 10) {
    for (let x = 0; x < width; x += 10) colours.add(raw.readUIntBE(y * (1 + width * 3) + 1 + x * 3, 3));
  }
  return { width, height, colours: colours.size };
}

describe('the demo as a newcomer starts it', () => {
  let demo: Demo;
  let folder: string;
  let display: string;
  let cookie: string;

  beforeAll(() => {
    demo = new Demo([]);
  });
  afterAll(() => demo.stop());

  it('opens no debugging port and says how to ask for one; its display admits only holders of its cookie', async () => {
    ({ folder } = await demo.started());
    display = demo.printed(/virtual one \(Xvfb (:\d+)\)/)!;
    cookie = demo.printed(/X authority cookie \((\S+)\)/)!;
    expect(demo.out).not.toMatch(/http:\/\/127\.0\.0\.1:\d+ in a Chromium-based browser/);
    expect(demo.out).toContain('start the demo with --debug-port (scripts/run.sh --debug-port)');
    const program = await demo.programRunning(folder);
    expect(listeningPorts(program)).toEqual([]);

    expect(path.dirname(cookie)).toBe(folder);
    const { mode, uid } = statSync(cookie);
    expect([mode & 0o777, uid]).toEqual([0o600, process.getuid!()]);
    const xdpyinfo = (xauthority: string) => spawnSync('xdpyinfo', ['-display', display], { env: { ...process.env, XAUTHORITY: xauthority }, encoding: 'utf8' });
    expect(xdpyinfo(cookie).status).toBe(0);
    const without = xdpyinfo('/dev/null');
    expect([without.status, without.stderr]).toEqual([1, expect.stringContaining(`unable to open display "${display}"`)]);

    // The screenshots are of the whole display, the window on it.
    const screenshot = demo.printed(/Look at (\S+\.png),/)!;
    const picture = await waitFor(
      'a screenshot with the window',
      () => {
        const info = existsSync(screenshot) ? pngInfo(screenshot) : undefined;
        return info && info.colours > 10 && info;
      },
      60_000,
      200,
    );
    expect([picture.width, picture.height]).toEqual([1600, 1000]);
  });

  it('gives another local user no way in: no debugging port, and a display that refuses clients without the cookie', async ({ skip }) => {
    skip(process.getuid?.() !== 0, 'making a local user for this case needs root');
    await withLocalUser(async (user, home) => {
      const refused = asUser(user, ['xdpyinfo', '-display', display]);
      expect([refused.status, refused.stderr]).toEqual([1, expect.stringContaining('unable to open display')]);
      // Given the cookie it is admitted: what keeps it out is the cookie alone.
      copyFileSync(cookie, path.join(home, 'cookie'));
      const { uid, gid } = statSync(home);
      chownSync(path.join(home, 'cookie'), uid, gid);
      expect(asUser(user, ['xdpyinfo', '-display', display], { XAUTHORITY: path.join(home, 'cookie') }).status).toBe(0);

      // Every port the demo listens on is one of its local servers; none answers as a debugging port.
      await demo.programRunning(folder);
      const ports = listeningPorts(processTree(demo.run.pid!)).map((p) => p.port);
      expect(ports.length).toBeGreaterThanOrEqual(3);
      const probe = asUser(user, ['node', '-e', PROBE, ...ports.map(String)]);
      expect(probe.status, probe.stderr).toBe(0);
      expect(JSON.parse(probe.stdout)).toEqual(ports.map(() => false));
    });
  });
});

describe('the demo with --debug-port', () => {
  let demo: Demo;
  let folder: string;
  let operator: string;
  let token: string;
  let app: AppProcess;

  beforeAll(() => {
    demo = new Demo(['--debug-port']);
  });
  afterAll(() => demo.stop());

  it('prints the token, the debugging address with its warning and the screenshot; that token signs in and the import brings the whole demo history', async () => {
    ({ folder, operator, token } = await demo.started());
    const debugAddress = demo.printed(/open\s+(http:\/\/127\.0\.0\.1:\d+) in a Chromium-based browser/)!;
    const screenshot = demo.printed(/Look at (\S+\.png),/)!;
    expect(demo.out).toContain('No display: the program runs on a virtual one');
    expect(demo.out).toMatch(/WARNING: the remote-debugging port 127\.0\.0\.1:\d+ is open\. Any local user of this machine can\s+control the program through it/);
    expect([token, debugAddress, screenshot, operator].every(Boolean)).toBe(true);
    expect(path.dirname(screenshot)).toBe(folder);
    // The port the warning is about is the program's.
    const port = Number(new URL(debugAddress).port);
    expect(listeningPorts(await demo.programRunning(folder)).map((p) => p.port)).toContain(port);

    app = new AppProcess(demo.run, path.join(folder, 'app'), path.join(folder, 'home'), port, '');
    const main = await app.page('main');
    await signIn(main, token, DEMO_UID);
    expect(await main.$eval(`[data-testid="account-row"][data-uid="${DEMO_UID}"]`, (e) => e.textContent)).toContain('试玩旅人');
    await main.click('.vk-sidebar a[href="/sync"]');
    await waitFor('the import page with the account', () => main.$('[data-testid="import-account"]'));
    const importedAt = Date.now();
    expect((await runImport(main)).outcome).toBe('import-done');

    const records = demoFixture().hypergryph![0].records!['1'];
    const expected = { char: Object.values(records.char!).flat().length, weapon: records.weapon!.length };
    expect(expected.char + expected.weapon).toBeGreaterThanOrEqual(300);
    expect(storedPulls(app, DEMO_UID)).toEqual(expected);
    // Every pool kind, under the ids of the shipped pool definitions.
    const poolIds = new Set([...Object.values(records.char!).flat(), ...records.weapon!].map((r) => r.poolId));
    for (const id of Object.keys(shippedPools())) expect(poolIds).toContain(id);
    expect([...poolIds].map((id) => id.split('_')[0]).sort()).toEqual(expect.arrayContaining(['beginner', 'special', 'standard', 'weaponbox', 'weponbox']));

    // The screenshot keeps up with the display.
    await waitFor('a screenshot after the import', () => existsSync(screenshot) && statSync(screenshot).mtimeMs > importedAt, 20_000, 200);
    expect(pngInfo(screenshot).width).toBe(1600);
  }, 300_000);

  it('shows on the about page that the program is up to date', async () => {
    const main = await goTo(app, '/about');
    await main.click('[data-testid="about-check"]');
    await waitFor('the check to end', () => main.$('[data-testid="about-update-status"]:not([data-status="checking"]), [data-testid="about-update-failure"]'));
    expect(await main.$('[data-testid="about-update-failure"]')).toBeNull();
    expect(await main.$eval('[data-testid="about-update-status"]', (e) => [e.getAttribute('data-status'), e.textContent])).toEqual(['up_to_date', '已是最新版本']);
    expect(readFileSync(path.join(folder, 'program.log'), 'utf8')).not.toContain('检查更新失败');
  });

  it("answers each download link of the about page with the demo's download page", async () => {
    const main = await goTo(app, '/about');
    const links = await main.$$eval('[data-testid="about-portable"] a', (as) => as.map((a) => (a as HTMLAnchorElement).href));
    expect(links).toHaveLength(2);
    for (const link of links) {
      const page = await fetch(link);
      expect([link, page.status, page.headers.get('content-type')]).toEqual([link, 200, 'text/html; charset=utf-8']);
      expect(await page.text()).toContain('Demo download page');
    }
  });

  it("opens working pages from the account help: the demo operator's site and its token page with the demo token", async () => {
    const main = await goTo(app, '/account');
    await main.click('[data-testid="account-help"]');
    const links = await waitFor('the help links', async () => {
      const hrefs = await main.$$eval('[data-testid="account-help-dialog"] a.vk-help-link', (as) => as.map((a) => (a as HTMLAnchorElement).href));
      return hrefs.length === 2 && hrefs;
    });
    expect(links).toEqual([`${operator}/`, `${operator}${TOKEN_PAGE}`]);

    const site = await fetch(links[0]);
    expect([site.status, site.headers.get('content-type')]).toEqual([200, 'text/html; charset=utf-8']);
    expect(await site.text()).toContain(`href="${TOKEN_PAGE}"`);
    const tokenPage = await fetch(links[1]);
    expect(tokenPage.status).toBe(200);
    expect(await tokenPage.json()).toEqual({ content: token });
    await (await app.connect()).disconnect();
  });

  it('ends on Ctrl-C, with the program and the operator stopped and its folder removed', async () => {
    demo.run.kill('SIGINT');
    expect(await Promise.race([demo.exited, sleep(30_000).then(() => 'still running')])).toBe(0);
    expect(existsSync(folder)).toBe(false);
    expect(runningBelow(demo.tmp)).toEqual([]);
    const { port } = new URL(operator);
    const refused = await new Promise((resolve) => {
      const socket = connect(Number(port), '127.0.0.1');
      socket.on('connect', () => (socket.destroy(), resolve(false)));
      socket.on('error', () => resolve(true));
    });
    expect(refused).toBe(true);
  });
});
