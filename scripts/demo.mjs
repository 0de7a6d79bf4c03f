#!/usr/bin/env node
// The demo that scripts/run.sh starts when the build has no real operator endpoints: the end-to-end
// build against a local demo operator (the fake operator of tests/e2e with a demo history) and a
// local update host that offers no newer version, on ports of its own, isolated from the user's own
// data like a test run (a folder, home and keyring of its own, removed when the demo ends). Without
// a display it starts a virtual one that only holders of its X authority cookie can reach, and saves
// a screenshot of it every few seconds. A remote-debugging port opens only with --debug-port: any
// local user can control the program through it.
import { execFile, execFileSync } from 'node:child_process';
import { createReadStream, createWriteStream, existsSync, mkdtempSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { DEMO_ACCOUNT_TOKEN, demoDownloadPage, demoFixture, demoWebPages } from '../tests/e2e/fake-operator/demo.mjs';
import { start } from '../tests/e2e/fake-operator/server.mjs';
import { Display, freePort, sleep } from '../tests/e2e/lib/display.mjs';
import { RUN_PORTS_VARIABLE, choosePorts, runPorts } from '../tests/e2e/lib/ports.mjs';
import { prepareProgram, programEnv, spawnProgram } from '../tests/e2e/lib/program.mjs';
import { xwdToPng } from './xwd-png.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const EXE = path.join(ROOT, 'build/e2e/quillamar');
const UPDATE_KEY = path.join(ROOT, 'build/e2e/test-key/updater.key');
const SCREENSHOT_EVERY_MS = 3000;
// Whole pools in a few pages keep the demo's import short.
const PAGE_SIZE = 50;
const USAGE = 'usage: scripts/run.sh [--debug-port]';

const args = process.argv.slice(2);
const unknown = args.find((a) => a !== '--debug-port');
if (unknown !== undefined) {
  console.error(`unknown option ${unknown}\n${USAGE}`);
  process.exit(2);
}
const askedForPort = args.includes('--debug-port');

if (!existsSync(EXE)) {
  console.error(`The demo needs the end-to-end build (${path.relative(ROOT, EXE)}), which a build configured with -DQLMR_E2E=OFF lacks.`);
  process.exit(1);
}

process.env[RUN_PORTS_VARIABLE] = await choosePorts();
// mkdtemp makes the folder for this user alone (mode 0700).
const folder = mkdtempSync(path.join(os.tmpdir(), 'qlmr-demo-'));
const dir = path.join(folder, 'app');
const home = path.join(folder, 'home');
const logFile = path.join(folder, 'program.log');
const screenshot = path.join(folder, 'screen.png');

const fixture = demoFixture();
const fake = await start({ fixture, pageSize: PAGE_SIZE });
for (const [provider, pages] of Object.entries(demoWebPages())) {
  for (const [pathname, page] of Object.entries(pages)) fake.servePage(provider, pathname, page);
}
const updates = await startUpdateHost(EXE);
const display = process.env.DISPLAY || process.env.WAYLAND_DISPLAY ? undefined : await Display.start({ authFile: path.join(folder, 'xauthority') });
const debugPort = askedForPort ? await freePort() : undefined;

prepareProgram(EXE, dir, home);
const env = {
  PATH: process.env.PATH ?? '/usr/bin:/bin',
  LANG: process.env.LANG ?? 'C.UTF-8',
  ...(display ? { QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu', QT_QPA_PLATFORM: 'xcb', XAUTHORITY: display.authFile } : desktopEnv()),
  ...programEnv({ home, display: display?.name ?? process.env.DISPLAY, debugPort }),
};
const log = createWriteStream(logFile);
const proc = spawnProgram(dir, env);
proc.stdout.pipe(log, { end: false });
proc.stderr.pipe(log, { end: false });

/** The user's own display for a program whose home is elsewhere. */
function desktopEnv() {
  const out = {};
  if (process.env.DISPLAY) out.XAUTHORITY = process.env.XAUTHORITY ?? path.join(os.homedir(), '.Xauthority');
  const wayland = process.env.WAYLAND_DISPLAY;
  if (wayland) out.WAYLAND_DISPLAY = path.isAbsolute(wayland) ? wayland : path.join(process.env.XDG_RUNTIME_DIR ?? '/run/user', wayland);
  return out;
}

/**
 * The maker's update host as the end-to-end build asks it, answering "no newer version": the
 * manifest of the running version, whose package is this build, signed with the key that build
 * trusts; and a page for each download link of the about page.
 */
async function startUpdateHost(exe) {
  const endpoints = JSON.parse(readFileSync(path.join(ROOT, 'tests/e2e/endpoints.e2e.json'), 'utf8'));
  const { manifest } = endpoints.update;
  const downloadPaths = new Set(Object.values(endpoints.downloads).map((address) => new URL(address).pathname));
  const downloadPage = demoDownloadPage();
  const { version } = JSON.parse(readFileSync(path.join(ROOT, 'config/manifest.json'), 'utf8'));
  const origin = `http://127.0.0.1:${runPorts().update}`;
  const packagePath = `/packages/quillamar-${version}`;
  const signatureFile = path.join(folder, 'package.minisig');
  execFileSync('minisign', ['-S', '-s', UPDATE_KEY, '-m', exe, '-x', signatureFile], { stdio: ['ignore', 'ignore', 'pipe'] });
  const target = `linux-${{ x64: 'x86_64', arm64: 'aarch64', ia32: 'i686' }[process.arch] ?? process.arch}`;
  const body = JSON.stringify({
    version,
    platforms: { [target]: { url: origin + packagePath, signature: readFileSync(signatureFile).toString('base64') } },
  });
  const server = createServer((req, res) => {
    if (req.method === 'GET' && req.url === new URL(manifest).pathname) {
      res.writeHead(200, { 'content-type': 'application/json' }).end(body);
    } else if (req.method === 'GET' && req.url === packagePath) {
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': statSync(exe).size });
      createReadStream(exe).pipe(res);
    } else if (req.method === 'GET' && downloadPaths.has(req.url)) {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(downloadPage);
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(runPorts().update, '127.0.0.1', resolve);
  });
  return {
    stop: () =>
      new Promise((resolve) => {
        server.close(resolve);
        server.closeAllConnections();
      }),
  };
}

const pulls = Object.values(fixture.hypergryph[0].records).reduce(
  (n, server) => n + server.weapon.length + Object.values(server.char).reduce((m, list) => m + list.length, 0),
  0,
);
console.log(`
Quillamar demo: the end-to-end build against a local demo operator (${fake.origin('hypergryph')})
with a history of ${pulls} pulls. Nothing reaches the real service, and the demo's data is removed
when it ends.

  On the account page (账号管理 / Account), paste this token and add the account, then
  import on the sync page (同步记录 / Sync).

  Account token:  ${DEMO_ACCOUNT_TOKEN}
`);
if (display) {
  console.log(`No display: the program runs on a virtual one (Xvfb ${display.name}), open only to holders of its
X authority cookie (${display.authFile}). Look at ${screenshot},
a screenshot of it saved every ${SCREENSHOT_EVERY_MS / 1000} seconds.
`);
}
if (debugPort) {
  console.log(`WARNING: the remote-debugging port 127.0.0.1:${debugPort} is open. Any local user of this machine can
control the program through it: read its tokens and write files as you.
To use the program, open http://127.0.0.1:${debugPort} in a Chromium-based browser (from another
machine through ssh -L ${debugPort}:127.0.0.1:${debugPort}).
`);
} else if (display) {
  console.log(`To use the program, start the demo with --debug-port (scripts/run.sh --debug-port): it then opens a
remote-debugging port, through which any local user can control the program.
`);
}
console.log(`The program's log: ${logFile}. Ctrl-C ends the demo.`);

let ending;
function end(code) {
  ending ??= (async () => {
    if (proc.exitCode === null && proc.signalCode === null) {
      try {
        process.kill(-proc.pid, 'SIGTERM');
      } catch {
        /* gone */
      }
      await Promise.race([new Promise((r) => proc.once('exit', r)), sleep(5000)]);
      try {
        process.kill(-proc.pid, 'SIGKILL');
      } catch {
        /* gone */
      }
    }
    await fake.stop();
    await updates.stop();
    await display?.stop();
    rmSync(folder, { recursive: true, force: true });
    process.exit(code);
  })();
  return ending;
}
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, () => end(0));
proc.on('exit', (code, signal) => {
  if (ending) return;
  console.log(`The program ended (${code ?? signal}).`);
  if (code !== 0) console.log(readFileSync(logFile, 'utf8').split('\n').slice(-20).join('\n'));
  void end(code ?? 1);
});

if (display) {
  // A picture of the whole display, replaced whole each time so that a viewer never reads half of one.
  const xwd = promisify(execFile);
  let failed = false;
  while (!ending) {
    try {
      const { stdout } = await xwd('xwd', ['-root', '-silent', '-display', display.name], {
        env: { ...process.env, ...display.env() },
        encoding: 'buffer',
        maxBuffer: 64 << 20,
      });
      writeFileSync(`${screenshot}.new`, xwdToPng(stdout));
      renameSync(`${screenshot}.new`, screenshot);
    } catch (err) {
      // Said once; the display may only be ending.
      if (!failed && !ending) console.log(`No screenshot: ${err.message.split('\n')[0]}`);
      failed = true;
    }
    await sleep(SCREENSHOT_EVERY_MS);
  }
}
