#!/usr/bin/env node
// The demo that scripts/run.sh starts when the build has no real operator endpoints: the end-to-end
// build against a local demo operator (the fake operator of tests/e2e with a demo history), on
// ports of its own, isolated from the user's own data like a test run (a folder, home and keyring
// of its own, removed when the demo ends). Without a display it starts a virtual one and says how
// to see it: the remote-debugging address, and a screenshot saved every few seconds.
import { createWriteStream, existsSync, mkdtempSync, readFileSync, renameSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { DEMO_ACCOUNT_TOKEN, demoFixture } from '../tests/e2e/fake-operator/demo.mjs';
import { start } from '../tests/e2e/fake-operator/server.mjs';
import { Display, freePort, sleep, waitFor } from '../tests/e2e/lib/display.mjs';
import { RUN_PORTS_VARIABLE, choosePorts } from '../tests/e2e/lib/ports.mjs';
import { prepareProgram, programEnv, spawnProgram } from '../tests/e2e/lib/program.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const EXE = path.join(ROOT, 'build/e2e/quillamar');
const SCREENSHOT_EVERY_MS = 3000;
// Whole pools in a few pages keep the demo's import short.
const PAGE_SIZE = 50;

if (!existsSync(EXE)) {
  console.error(`The demo needs the end-to-end build (${path.relative(ROOT, EXE)}), which a build configured with -DQLMR_E2E=OFF lacks.`);
  process.exit(1);
}

process.env[RUN_PORTS_VARIABLE] = await choosePorts();
const folder = mkdtempSync(path.join(os.tmpdir(), 'qlmr-demo-'));
const dir = path.join(folder, 'app');
const home = path.join(folder, 'home');
const logFile = path.join(folder, 'program.log');
const screenshot = path.join(folder, 'screen.png');

const fixture = demoFixture();
const fake = await start({ fixture, pageSize: PAGE_SIZE });
const display = process.env.DISPLAY || process.env.WAYLAND_DISPLAY ? undefined : await Display.start();
const debugPort = display ? await freePort() : undefined;

prepareProgram(EXE, dir, home);
const env = {
  PATH: process.env.PATH ?? '/usr/bin:/bin',
  LANG: process.env.LANG ?? 'C.UTF-8',
  ...(display ? { QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu', QT_QPA_PLATFORM: 'xcb' } : desktopEnv()),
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
  console.log(`No display: the program runs on a virtual one (Xvfb ${display.name}). To see and use it, open
http://127.0.0.1:${debugPort} in a Chromium-based browser (from another machine through
ssh -L ${debugPort}:127.0.0.1:${debugPort}), or look at ${screenshot}, saved every ${SCREENSHOT_EVERY_MS / 1000} seconds.
`);
}
console.log(`The program's log: ${logFile}. Ctrl-C ends the demo.`);

let ending;
let browser;
function end(code) {
  ending ??= (async () => {
    try {
      await browser?.disconnect();
    } catch {
      /* gone */
    }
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
  // A picture of the main window, replaced whole each time so that a viewer never reads half of one.
  const main = await waitFor(
    "the program's main window",
    async () => {
      browser ??= await puppeteer.connect({ browserURL: `http://127.0.0.1:${debugPort}`, defaultViewport: null });
      for (const target of browser.targets()) {
        const page = target.type() === 'page' ? await target.page() : null;
        const label = await page?.evaluate(() => window.__QLMR_HOST__?.label).catch(() => undefined);
        if (label === 'main') return page;
      }
      return undefined;
    },
    60_000,
    250,
  ).catch((err) => {
    if (!ending) console.log(`No screenshots: ${err.message}`);
    return undefined;
  });
  while (main && !ending) {
    try {
      await main.screenshot({ path: `${screenshot}.new.png`, type: 'png' });
      renameSync(`${screenshot}.new.png`, screenshot);
    } catch {
      /* the window is reloading or the demo is ending */
    }
    await sleep(SCREENSHOT_EVERY_MS);
  }
}
