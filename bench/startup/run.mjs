// Start-up time: process start until the main window's document has loaded, for Quillamar and
// for a bare Qt WebEngine window loading an empty page, measured the same way in one run.
//
//   node bench/startup/run.mjs [rounds]      (after scripts/build.sh)
import { spawn } from 'node:child_process';
import { mkdtempSync, copyFileSync, existsSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { Display, freePort, sleep } from '../../tests/e2e/lib/display.mjs';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const rounds = Number(process.argv[2] ?? 7);
const programs = {
  quillamar: path.join(root, 'build/quillamar'),
  bare: path.join(root, 'build/bench/bench_bare_webview'),
};
for (const p of Object.values(programs)) {
  if (!existsSync(p)) throw new Error(`missing ${p}: build first (scripts/build.sh)`);
}

// Connects to the remote-debugging port as soon as it answers and polls the page's document.
async function loadedAt(port, wantUrl) {
  let browser;
  while (!browser) {
    try {
      browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
    } catch {
      await sleep(5);
    }
  }
  try {
    for (;;) {
      for (const t of browser.targets()) {
        if (t.type() !== 'page' || !wantUrl(t.url())) continue;
        const page = await t.page();
        const state = await page?.evaluate(() => document.readyState).catch(() => undefined);
        if (state === 'complete') return performance.now();
      }
      await sleep(5);
    }
  } finally {
    await browser.disconnect().catch(() => {});
  }
}

async function once(display, name) {
  const dir = mkdtempSync(path.join(tmpdir(), `qlmr-bench-${name}-`));
  const exe = path.join(dir, path.basename(programs[name]));
  copyFileSync(programs[name], exe);
  const home = path.join(dir, 'home');
  mkdirSync(home);
  const port = await freePort();
  const start = performance.now();
  const proc = spawn(exe, [], {
    cwd: dir,
    stdio: 'ignore',
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CACHE_HOME: path.join(home, 'cache'),
      DISPLAY: display.name,
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
      QTWEBENGINE_REMOTE_DEBUGGING: String(port),
    },
  });
  const at = await loadedAt(port, name === 'quillamar' ? (u) => u === 'qlmr://localhost/' || u.startsWith('qlmr://localhost/stats') : (u) => u.startsWith('data:'));
  proc.kill('SIGKILL');
  await new Promise((r) => proc.on('exit', r));
  return at - start;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const display = await Display.start();
const times = { quillamar: [], bare: [] };
try {
  for (let i = 0; i < rounds; i++) {
    for (const name of ["bare", "quillamar"]) times[name].push(await once(display, name));
  }
} finally {
  await display.stop();
}
const q = median(times.quillamar);
const b = median(times.bare);
console.log(`bare Qt WebEngine window: ${b.toFixed(0)} ms (median of ${rounds})`);
console.log(`Quillamar main window:    ${q.toFixed(0)} ms (median of ${rounds})`);
console.log(`ratio: ${(q / b).toFixed(2)} (goal: at most 1.50)`);
