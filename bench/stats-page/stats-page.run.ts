// The statistics page at scale, in the real executable on databases seeded with sqlite3: from a
// click on the statistics entry to the pool cards with their right tab counts, the longest main-
// thread task meanwhile, and the same rows read through the SQL plugin alone; process start to
// the pool cards against a bare Qt WebEngine window; the program's memory at 100,000 pulls against
// that window's; the records page's opening and an account switch. Prints each figure with its
// reference and the ratio, and a verdict per goal; it does not fail on them.
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import Database from 'better-sqlite3';
import puppeteer, { type Page } from 'puppeteer-core';
import { build } from 'vite';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { groupWeaponSessions } from '../../web/records/stats';
import { gachaRowToRecord, getPoolTypePrefix, weaponRecordToUnified, weaponRowToRecord } from '../../web/store/recordShapes';
import type { GachaRow, WeaponRow } from '../../web/store/types';
import { Display, freePort, launch, removeTree, ROOT, sleep } from '../../tests/e2e/lib/harness';
import { processTree } from '../../tests/e2e/lib/processes';
import { programEnv, prepareProgram } from '../../tests/e2e/lib/program.mjs';
import { seedHistoryDatabase, type SeedAccountPlan } from './seed';

const SIZES = (process.env.QLMR_BENCH_SIZES ?? '10000,25000,100000').split(',').map(Number);
const ROUNDS = Number(process.env.QLMR_BENCH_ROUNDS ?? 5);
const PROGRAM = path.join(ROOT, 'build/quillamar');
const BARE = path.join(ROOT, 'build/bench/bench_bare_webview');
const NATIVE_READ = path.join(ROOT, 'build/bench/bench_stats_read');
const UID = '1:10001';
const OTHER_UID = '1:20002';

let display: Display;
let readScript: string;
const scratch = mkdtempSync(path.join(tmpdir(), 'qlmr-bench-stats-page-'));
const lines: string[] = [];
const say = (line = '') => {
  lines.push(line);
  console.log(line);
};

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x: number) => `${x.toFixed(0)} ms`;
const verdict = (ok: boolean) => (ok ? 'met' : 'missed');

// ---- expected figures ---------------------------------------------------------------------------

type TabCounts = [number, number, number, number];

/** The pool tabs' counts the page must show for the account, from the file itself. */
function expectedTabs(file: string, uid: string): TabCounts {
  const db = new Database(file, { readonly: true });
  try {
    const chars = (db.prepare('SELECT * FROM gacha_records WHERE uid = ?').all(uid) as GachaRow[]).map(gachaRowToRecord);
    const weapons = (db.prepare('SELECT * FROM weapon_records WHERE uid = ? ORDER BY gacha_ts DESC, seq_id DESC').all(uid) as WeaponRow[]).map(
      (row) => weaponRecordToUnified(weaponRowToRecord(row)),
    );
    const byPrefix = (p: string) => chars.filter((r) => getPoolTypePrefix(r.poolId) === p).length;
    const pools = new Map<string, typeof weapons>();
    for (const r of weapons) pools.set(r.poolId, [...(pools.get(r.poolId) ?? []), r]);
    const claims = [...pools.values()].reduce((n, group) => n + groupWeaponSessions(group).length, 0);
    return [byPrefix('special'), claims, byPrefix('standard'), byPrefix('beginner')];
  } finally {
    db.close();
  }
}

const tabTexts = ([special, weapon, standard, beginner]: TabCounts) => [
  `限定池(${special})`,
  `武器池(${weapon})`,
  `常驻池(${standard})`,
  `新手池(${beginner})`,
];

// ---- processes ----------------------------------------------------------------------------------

/** PSS of a process and all its descendants, in MiB. */
function treePss(root: number): number {
  let kib = 0;
  for (const pid of processTree(root)) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (m) kib += Number(m[1]);
    } catch {
      /* gone meanwhile */
    }
  }
  return kib / 1024;
}

interface Started {
  ms: number;
  pss: number;
}

/**
 * Starts an executable straight from its folder, the same way for the program and for the bare
 * window, and waits on the remote-debugging port until `ready` holds in the page whose address
 * `wantUrl` accepts; answers the time from the start, and the processes' PSS `settleMs` later.
 */
async function startUntil(exe: string, dir: string, home: string, wantUrl: (url: string) => boolean, ready: string, settleMs = 0): Promise<Started> {
  const port = await freePort();
  const env = {
    ...process.env,
    ...programEnv({ home, display: display.name, debugPort: port }),
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --force-prefers-reduced-motion',
    // No secret store: the statistics need none, and nothing waits for one to start on demand.
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(home, 'run', 'no-bus')}`,
  };
  const start = performance.now();
  const proc = spawn(exe, [], { cwd: dir, env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => (stderr = (stderr + String(d)).slice(-3000)));
  try {
    let browser;
    while (!browser) {
      try {
        browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
      } catch {
        await sleep(5);
      }
    }
    let at = 0;
    while (!at) {
      for (const t of browser.targets()) {
        if (t.type() !== 'page' || !wantUrl(t.url())) continue;
        const page = await t.page();
        if (await page?.evaluate(ready).catch(() => false)) at = performance.now();
        else if (performance.now() - start > 120_000) {
          const shown = await page?.evaluate(() => `${location.href}: ${document.body.innerText.slice(0, 600)} ${document.visibilityState} ${document.body.innerHTML.length} ${document.body.innerHTML.slice(0, 1500)}`).catch(() => '');
          await page?.screenshot({ path: '/tmp/sdx/fail.png' }).catch(() => {});
          throw new Error(`not ready within 120 s; ${shown}\n${stderr}`);
        }
      }
      if (!at) await sleep(5);
    }
    await browser.disconnect();
    if (settleMs) await sleep(settleMs);
    return { ms: at - start, pss: treePss(proc.pid!) };
  } finally {
    proc.kill('SIGKILL');
    await new Promise((r) => proc.on('exit', r));
  }
}

function freshFolder(name: string): { dir: string; home: string } {
  const dir = path.join(scratch, name);
  const home = path.join(dir, 'home');
  mkdirSync(path.join(dir, 'userdata'), { recursive: true });
  prepareProgram(PROGRAM, dir, home);
  return { dir, home };
}

/** Makes the account the active one in the folder's profile, ending the program in order so it is stored. */
async function activate(dir: string, home: string, uid: string) {
  const app = await launch(display, { dir, home, exe: PROGRAM });
  const page = await app.page('main');
  await page.evaluate((key) => localStorage.setItem('qlmr.activeUid', key), uid);
  // The web view writes local storage to disk some seconds later.
  await sleep(6500);
  // The answer may not come back: the program ends.
  await app.invoke('main', 'quit_app').catch(() => undefined);
  await Promise.race([app.exited, sleep(10_000)]);
  await app.stop();
}

// ---- in the running program ---------------------------------------------------------------------

const readyFor = (tabs: string[]) =>
  `(() => { const t = [...document.querySelectorAll('.vk-pool-tabs__tab')].map((e) => e.textContent);` +
  ` return document.querySelector('.vk-pool-card') !== null && JSON.stringify(t) === ${JSON.stringify(JSON.stringify(tabs))}; })()`;

interface Timed {
  ms: number;
  longest: number;
}

/**
 * In the page: clicks the element, then waits frame by frame until `ready` holds; answers the time
 * and the longest main-thread task that began in between.
 */
async function clickUntil(page: Page, selector: string, ready: string, after?: string): Promise<Timed> {
  return page.evaluate(
    (sel, readyText, afterSel) =>
      new Promise<Timed>((resolve, reject) => {
        const tasks: PerformanceEntry[] = [];
        const observer = new PerformanceObserver((list) => tasks.push(...list.getEntries()));
        observer.observe({ entryTypes: ['longtask'] });
        const done = new Function(`return ${readyText}`) as () => boolean;
        const start = performance.now();
        (document.querySelector(sel) as HTMLElement).click();
        if (afterSel) (document.querySelector(afterSel) as HTMLElement).click();
        const check = () => {
          if (performance.now() - start > 60_000) reject(new Error('not ready within 60 s'));
          else if (!done()) requestAnimationFrame(check);
          else
            setTimeout(() => {
              // Tasks end before the observer hears of them: one more turn to collect the last.
              const end = performance.now();
              observer.disconnect();
              const longest = Math.max(0, ...tasks.filter((t) => t.startTime >= start - 1).map((t) => t.duration));
              resolve({ ms: end - start, longest });
            }, 0);
        };
        requestAnimationFrame(check);
      }),
    selector,
    ready,
    after ?? null,
  );
}

const mainPage = (url: string) => url.startsWith('qlmr://localhost/') && !url.includes('tray-menu');

const nav = (to: string) => `a.vk-sidebar-nav-item[href="${to}"]`;

async function goToAccountPage(page: Page) {
  await page.click(nav('/account'));
  await page.waitForSelector('.vk-account-list');
  await sleep(500);
}

/** As after an import: the kept records are stale, the next view reads them again. */
const recordsChanged = (page: Page) =>
  page.evaluate(() =>
    window.dispatchEvent(new CustomEvent('qlmr:storage_change', { detail: { at: Date.now(), keys: ['gachaRecords'], reason: 'manualRefresh' } })),
  );

async function pageRead(page: Page, uid: string) {
  await page.addScriptTag({ content: readScript });
  return page.evaluate((key) => (window as unknown as { __qlmrBenchRead: { readBothTables: (k: string) => Promise<{ plugin: number; read: number; rows: number }> } }).__qlmrBenchRead.readBothTables(key), uid);
}

function nativeRead(file: string, uid: string): number[] {
  const out = JSON.parse(execFileSync(NATIVE_READ, [file, uid, String(ROUNDS)], { encoding: 'utf8' })) as { ms: number[] };
  return out.ms;
}

// ---- the run ------------------------------------------------------------------------------------

beforeAll(async () => {
  for (const exe of [PROGRAM, BARE, NATIVE_READ]) if (!existsSync(exe)) throw new Error(`missing ${exe}: run bench/stats-page/run.sh`);
  const bundle = await build({
    configFile: false,
    root: ROOT,
    logLevel: 'warn',
    build: { write: false, minify: false, lib: { entry: path.join(ROOT, 'bench/stats-page/pageRead.ts'), formats: ['iife'], name: '__qlmrBenchRead' } },
  });
  const output = (Array.isArray(bundle) ? bundle[0] : bundle) as { output: { code?: string }[] };
  readScript = output.output[0].code!;
  display = await Display.start();
  say(`stats-page: ${ROUNDS} rounds each, medians; machine load ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
});

afterAll(async () => {
  await display?.stop();
  removeTree(scratch);
});

interface SizeFigures {
  click: number;
}
const bySize = new Map<number, SizeFigures>();

it.each(SIZES)('%i pulls', async (pulls) => {
  const { dir, home } = freshFolder(`p${pulls}`);
  const file = path.join(dir, 'userdata', 'quillamar.db');
  seedHistoryDatabase(file, [{ uid: UID, pulls }]);
  const tabs = tabTexts(expectedTabs(file, UID));
  await activate(dir, home, UID);
  say();
  say(`${pulls} pulls (tabs ${tabs.join(' ')})`);

  // Process start to the pool cards, against the bare window's start to its loaded page.
  const starts: number[] = [];
  const bares: number[] = [];
  const bareDir = freshFolder(`bare${pulls}`);
  copyFileSync(BARE, path.join(bareDir.dir, 'bare'));
  for (let i = 0; i < ROUNDS; i++) {
    bares.push((await startUntil(path.join(bareDir.dir, 'bare'), bareDir.dir, bareDir.home, (u) => u.startsWith('data:'), `document.readyState === 'complete'`)).ms);
    starts.push((await startUntil(path.join(dir, 'quillamar'), dir, home, mainPage, readyFor(tabs))).ms);
  }
  if (pulls >= 100_000) {
    // Memory with the statistics page shown after a start, 3 s after it settled, against the bare
    // window measured the same way; each alone, as pages of libraries both map count for the one
    // that runs.
    const program: number[] = [];
    const bare: number[] = [];
    for (let i = 0; i < 3; i++) {
      program.push((await startUntil(path.join(dir, 'quillamar'), dir, home, mainPage, readyFor(tabs), 3000)).pss);
      bare.push((await startUntil(path.join(bareDir.dir, 'bare'), bareDir.dir, bareDir.home, (u) => u.startsWith('data:'), `document.readyState === 'complete'`, 3000)).pss);
    }
    const ratio = median(program) / median(bare);
    say(`  memory (PSS, all processes)  ${median(program).toFixed(0).padStart(4)} MiB   bare window ${median(bare).toFixed(0)} MiB   ${ratio.toFixed(2)} ×   goal ≤ 1.6 ×: ${verdict(ratio <= 1.6)}`);
  }
  const startLimit = pulls <= 10_000 ? 1.5 : pulls >= 100_000 ? 2.5 : undefined;
  const startRatio = median(starts) / median(bares);
  say(`  start to pool cards   ${ms(median(starts)).padStart(9)}   bare window ${ms(median(bares))}   ${startRatio.toFixed(2)} ×` +
    (startLimit ? `   goal ≤ ${startLimit} ×: ${verdict(startRatio <= startLimit)}` : ''));

  const app = await launch(display, { dir, home, exe: PROGRAM, protocolTimeoutMs: 10 * 60_000 });
  try {
    const page = await app.page('main');
    await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
    await page.waitForFunction(readyFor(tabs), { timeout: 120_000, polling: 100 });

    // The reference: the same rows through the SQL plugin alone, and natively.
    const reads = [];
    for (let i = 0; i < ROUNDS; i++) reads.push(await pageRead(page, UID));
    expect(reads[0].rows).toBe(pulls);
    const read = median(reads.map((r) => r.read));
    const plugin = median(reads.map((r) => r.plugin));
    const native = median(nativeRead(file, UID));
    say(`  read of both tables   ${ms(read).padStart(9)}   (answers ${ms(plugin)}, decoded into objects)   native ${ms(native)}   ${(read / native).toFixed(2)} ×` +
      `   goal ≤ 400 ms and ≤ 3 ×: ${verdict(read <= 400 && read / native <= 3)}`);

    // The click on the statistics entry: records read and computed anew (as after a change), and kept.
    const cold: Timed[] = [];
    const warm: Timed[] = [];
    for (let i = 0; i < ROUNDS; i++) {
      await goToAccountPage(page);
      await recordsChanged(page);
      cold.push(await clickUntil(page, nav('/stats'), readyFor(tabs)));
      await goToAccountPage(page);
      warm.push(await clickUntil(page, nav('/stats'), readyFor(tabs)));
    }
    const click = median(cold.map((t) => t.ms));
    const clickGoal = pulls >= 100_000 ? 1000 : pulls <= 10_000 ? 150 : undefined;
    const longest = Math.max(...cold.map((t) => t.longest));
    say(`  click to pool cards   ${ms(click).padStart(9)}   read ${ms(read)}   ${(click / read).toFixed(2)} × the read` +
      (clickGoal ? `   goal ≤ ${clickGoal} ms: ${verdict(click <= clickGoal)}` : ''));
    say(`    longest task        ${ms(longest).padStart(9)}   goal ≤ 100 ms: ${verdict(longest <= 100)}`);
    say(`    records kept        ${ms(median(warm.map((t) => t.ms))).padStart(9)}   longest task ${ms(Math.max(...warm.map((t) => t.longest)))}`);
    bySize.set(pulls, { click });

    if (pulls >= 100_000) {
      // The records page's opening, its records read anew.
      const opened: Timed[] = [];
      for (let i = 0; i < ROUNDS; i++) {
        await goToAccountPage(page);
        await recordsChanged(page);
        const listed = `document.querySelector('.vk-records-row') !== null && document.querySelector('[data-testid="filtered-total"]')?.textContent === '共 ${pulls} 条'`;
        opened.push(await clickUntil(page, nav('/records'), listed));
      }
      const open = median(opened.map((t) => t.ms));
      const openLongest = Math.max(...opened.map((t) => t.longest));
      say(`  records page opening  ${ms(open).padStart(9)}   read ${ms(read)}   ${(open / read).toFixed(2)} × the read   longest task ${ms(openLongest)}` +
        `   goal ≤ 1000 ms, tasks ≤ 100 ms: ${verdict(open <= 1000 && openLongest <= 100)}`);

    }
  } finally {
    await app.stop();
  }

  if (pulls >= 100_000) await accountSwitch(pulls);
});

/** Two accounts of `pulls` each: from the click on the other account to its pool cards. */
async function accountSwitch(pulls: number) {
  const { dir, home } = freshFolder(`switch${pulls}`);
  const file = path.join(dir, 'userdata', 'quillamar.db');
  const plans: SeedAccountPlan[] = [
    { uid: UID, pulls },
    { uid: OTHER_UID, pulls, nickName: '另一位' },
  ];
  seedHistoryDatabase(file, plans);
  const tabs: Record<string, string[]> = { [UID]: tabTexts(expectedTabs(file, UID)), [OTHER_UID]: tabTexts(expectedTabs(file, OTHER_UID)) };
  await activate(dir, home, UID);
  const app = await launch(display, { dir, home, exe: PROGRAM, protocolTimeoutMs: 10 * 60_000 });
  try {
    const page = await app.page('main');
    await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
    await page.waitForFunction(readyFor(tabs[UID]), { timeout: 120_000, polling: 100 });
    const switches: Timed[] = [];
    let to = OTHER_UID;
    for (let i = 0; i < ROUNDS; i++) {
      await goToAccountPage(page);
      switches.push(await clickUntil(page, `[data-uid="${to}"] .vk-account-row__main`, readyFor(tabs[to]), nav('/stats')));
      to = to === UID ? OTHER_UID : UID;
    }
    const reads = [];
    for (let i = 0; i < ROUNDS; i++) reads.push(await pageRead(page, to));
    const read = median(reads.map((r) => r.read));
    const time = median(switches.map((t) => t.ms));
    const longest = Math.max(...switches.map((t) => t.longest));
    say(`  account switch        ${ms(time).padStart(9)}   read ${ms(read)}   ${(time / read).toFixed(2)} × the read   longest task ${ms(longest)}` +
      `   goal ≤ 1000 ms, tasks ≤ 100 ms: ${verdict(time <= 1000 && longest <= 100)}`);
  } finally {
    await app.stop();
  }
}

it('growth of the click from 25,000 to 100,000 pulls', () => {
  const small = bySize.get(25_000)?.click;
  const large = bySize.get(100_000)?.click;
  if (small === undefined || large === undefined) return;
  const nLogN = (100_000 * Math.log(100_000)) / (25_000 * Math.log(25_000));
  say();
  say(`growth 25,000 → 100,000: ×${(large / small).toFixed(2)} (n log n: ×${nLogN.toFixed(2)}): ${verdict(large / small <= nLogN)}`);
});
