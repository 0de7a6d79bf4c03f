// Both exports of the settings page at 100,000 pulls of one account, in the running program: the
// time from the click on the export button to the success banner, the save dialog answered as
// soon as it shows; the program's memory growth during the export (PSS of all its processes)
// against the written file's size; and the reference measured in the same run: the sqlite3 tool
// writing the same rows as JSON or CSV.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { Display, launch, removeTree, sleep, waitFor, type AppProcess } from '../../tests/e2e/lib/harness';
import { button, goTo } from '../../tests/e2e/lib/pages';
import { seedExportDatabase } from './exports.seed';

const PULLS = Number(process.env.QLMR_BENCH_PULLS ?? 100_000);
const RUNS = Number(process.env.QLMR_BENCH_RUNS ?? 3);
// Another build of the program to time instead (an earlier version, for a before-and-after).
const EXE = process.env.QLMR_BENCH_EXE || undefined;
const UID = '1:10001';
const scratch = mkdtempSync(path.join(tmpdir(), 'qlmr-bench-exports-'));
const programDir = path.join(scratch, 'program');

interface Kind {
  name: 'JSON' | 'CSV';
  button: string;
  banner: string;
  goalMs: number;
  /** The same rows written by the sqlite3 tool. */
  reference: (db: string, out: string) => void;
  /** How many records the written file holds. */
  records: (text: string) => number;
}

const QUERIES = ['SELECT * FROM gacha_records ORDER BY gacha_ts DESC, seq_id DESC', 'SELECT * FROM weapon_records ORDER BY gacha_ts DESC, seq_id DESC'];
const sqlite3To = (args: string[], db: string, out: string) =>
  execFileSync('sh', ['-c', `{ ${QUERIES.map((q) => `sqlite3 ${args.join(' ')} '${db}' '${q}'`).join('; ')}; } > '${out}'`]);

const KINDS: Kind[] = [
  {
    name: 'JSON',
    button: '导出 JSON',
    banner: '数据导出成功',
    goalMs: 1_500,
    reference: (db, out) => sqlite3To(['-json'], db, out),
    records: (text) => {
      const data = JSON.parse(text) as { records: unknown[]; weaponRecords: unknown[] };
      return data.records.length + data.weaponRecords.length;
    },
  },
  {
    name: 'CSV',
    button: '导出 CSV',
    banner: 'CSV 导出成功',
    goalMs: 1_000,
    reference: (db, out) => sqlite3To(['-csv', '-header'], db, out),
    records: (text) => text.split('\n').length - 1,
  },
];

// The program's processes: the executable (a child of the session-bus wrapper) and every process
// below it (the web engine's).
function programPids(app: AppProcess): number[] {
  const parent = new Map<number, number>();
  const name = new Map<number, string>();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      name.set(Number(entry), stat.slice(stat.indexOf('(') + 1, close));
      parent.set(Number(entry), Number(stat.slice(close + 2).split(' ')[1]));
    } catch {
      /* gone meanwhile */
    }
  }
  const root = [...parent].find(([pid, ppid]) => ppid === app.proc.pid && name.get(pid) === 'quillamar')?.[0];
  if (root === undefined) throw new Error('the program process was not found');
  const pids = [root];
  for (let i = 0; i < pids.length; i++) for (const [pid, ppid] of parent) if (ppid === pids[i]) pids.push(pid);
  return pids;
}

/** CPU time in milliseconds that the processes have used (user and system, all threads). */
function cpuMs(pids: number[]): number {
  const tick = 1000 / Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());
  let ticks = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      /* gone meanwhile */
    }
  }
  return ticks * tick;
}

/** PSS in bytes: of all the processes, and of the first (the executable's own). */
function pss(pids: number[]): { total: number; host: number } {
  let kb = 0;
  let host = 0;
  for (const pid of pids) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (m) kb += Number(m[1]);
      if (m && pid === pids[0]) host = Number(m[1]) * 1024;
    } catch {
      /* gone meanwhile */
    }
  }
  return { total: kb * 1024, host };
}

// Notes, inside the page, when an export button is clicked and when a success banner shows (epoch
// milliseconds, so that they compare with this process's clock).
async function armTimer(page: Page, banner: string): Promise<void> {
  await page.evaluate((text) => {
    const w = window as unknown as { exportClick?: number; exportBanner?: number };
    const now = () => performance.timeOrigin + performance.now();
    delete w.exportClick;
    delete w.exportBanner;
    document.addEventListener('click', () => (w.exportClick ??= now()), { capture: true, once: true });
    new MutationObserver((_, observer) => {
      if (w.exportClick !== undefined && document.querySelector('.vk-settings-banner')?.textContent?.includes(text)) {
        w.exportBanner = now();
        observer.disconnect();
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  }, banner);
}

// Accepts the save dialog's proposed file (in Downloads) as soon as it shows; answers when it
// showed and when it was answered.
async function acceptSaveDialog(display: Display): Promise<{ shown: number; answered: number }> {
  const id = await waitFor(
    'the save dialog',
    () => {
      try {
        const ids = display.xdotool('search', '--onlyvisible', '--name', '.+').split('\n').filter(Boolean);
        return ids.find((w) => {
          const title = display.xdotool('getwindowname', w);
          return title !== '' && title !== 'Quillamar';
        });
      } catch {
        return undefined;
      }
    },
    60_000,
    10,
  );
  const shown = Date.now();
  display.xdotool('windowfocus', '--sync', id);
  const answered = Date.now();
  display.xdotool('key', 'Return');
  return { shown, answered };
}

interface Run {
  /** From the click to the banner, the dialog's time on screen included. */
  ms: number;
  /** From the click until the dialog showed, and how long it was on screen. */
  toDialogMs: number;
  dialogMs: number;
  /** CPU time the program used from the click to the banner (the dialog's share included). */
  cpu: number;
  growth: number;
  /** Of the executable's own process, and of the web engine's, each at its own peak. */
  hostGrowth: number;
  engineGrowth: number;
  fileBytes: number;
  records: number;
  /** A second export in the same program, from click to banner. */
  againMs: number;
}

// One export through the settings page: click, answer the dialog, wait for the banner.
async function exportThroughPage(page: Page, display: Display, kind: Kind): Promise<{ ms: number; toDialogMs: number; dialogMs: number }> {
  await armTimer(page, kind.banner);
  await (await button(page, kind.button)).click();
  const dialog = await acceptSaveDialog(display);
  const times = await waitFor(
    'the success banner',
    () => page.evaluate(() => {
      const w = window as unknown as { exportClick?: number; exportBanner?: number };
      return w.exportBanner === undefined ? undefined : { click: w.exportClick!, banner: w.exportBanner };
    }),
    10 * 60_000,
    20,
  );
  return { ms: times.banner - times.click, toDialogMs: dialog.shown - times.click, dialogMs: dialog.answered - dialog.shown };
}

async function exportOnce(display: Display, kind: Kind): Promise<Run> {
  // A fresh home each time: nothing else in Downloads, so the dialog asks nothing more.
  const app = await launch(display, { dir: programDir, exe: EXE, protocolTimeoutMs: 10 * 60_000 });
  try {
    const page = await goTo(app, '/settings');
    const total = await waitFor('the totals', async () => {
      const tiles = await page.$$eval('.vk-settings-tile__value', (ns) => ns.map((n) => Number((n.textContent ?? '').replace(/\D/g, ''))));
      return tiles[1] + tiles[2] === PULLS ? PULLS : undefined;
    }, 120_000);
    expect(total).toBe(PULLS);
    // Let the page's own reads (the active account's records) finish and the memory settle.
    const pids = programPids(app);
    let before = pss(pids);
    for (let settled = 0; settled < 3; ) {
      await sleep(700);
      const now = pss(pids);
      settled = Math.abs(now.total - before.total) < 4 * 1024 * 1024 ? settled + 1 : 0;
      before = now;
    }
    const peak = { ...before, engine: before.total - before.host };
    const sample = () => {
      const now = pss(programPids(app));
      peak.total = Math.max(peak.total, now.total);
      peak.host = Math.max(peak.host, now.host);
      peak.engine = Math.max(peak.engine, now.total - now.host);
    };
    const sampler = setInterval(sample, 50);
    const cpuBefore = cpuMs(programPids(app));
    let first: { ms: number; toDialogMs: number; dialogMs: number };
    try {
      first = await exportThroughPage(page, display, kind);
    } finally {
      clearInterval(sampler);
    }
    const cpu = cpuMs(programPids(app)) - cpuBefore;
    await sleep(200);
    sample();
    const downloads = path.join(app.home, 'Downloads');
    const [file] = readdirSync(downloads).map((f) => path.join(downloads, f));
    const run = {
      ...first,
      cpu,
      growth: peak.total - before.total,
      hostGrowth: peak.host - before.host,
      engineGrowth: peak.engine - (before.total - before.host),
      fileBytes: statSync(file).size,
      records: kind.records(readFileSync(file, 'utf8')),
    };
    // Once more in the same program, its code and heap warmed up by the first.
    rmSync(file);
    await page.$eval('.vk-settings-banner', (banner) => {
      for (const b of Array.from(banner.querySelectorAll('button'))) if (b.textContent?.trim() === '关闭') b.click();
    });
    await waitFor('the banner to go', () => page.$('.vk-settings-banner').then((b) => b === null || undefined));
    return { ...run, againMs: (await exportThroughPage(page, display, kind)).ms };
  } finally {
    await app.stop();
    removeTree(app.home);
  }
}

function reference(kind: Kind, db: string): number {
  const times: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    const out = path.join(scratch, `reference.${kind.name.toLowerCase()}`);
    const start = performance.now();
    kind.reference(db, out);
    times.push(performance.now() - start);
  }
  return median(times);
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const load = () => loadavg().map((n) => n.toFixed(2)).join(' ');
const mb = (bytes: number) => (bytes / 1e6).toFixed(1);

let display: Display;
let db = '';
const lines: string[] = [];

beforeAll(async () => {
  display = await Display.start();
  // The program makes its database with its own schema; the history goes in with the sqlite3 tool.
  const first = await launch(display, { dir: programDir, exe: EXE });
  await (await first.page('main')).waitForSelector('aside.vk-sidebar');
  await first.stop();
  removeTree(first.home);
  db = first.dbFile;
  seedExportDatabase(db, UID, PULLS);
  lines.push(`exports: the settings page's two exports at ${PULLS} pulls of one account, ${RUNS} runs each, a fresh program each`);
  lines.push(`  load average at the start: ${load()}`);
}, 600_000);

afterAll(async () => {
  await display?.stop();
  removeTree(scratch);
});

it('exports through the settings page vs the sqlite3 tool writing the same rows', async () => {
  for (const kind of KINDS) {
    const runs: Run[] = [];
    for (let i = 0; i < RUNS; i++) {
      const run = await exportOnce(display, kind);
      expect(run.records).toBe(PULLS);
      runs.push(run);
    }
    const ref = reference(kind, db);
    const ms = median(runs.map((r) => r.ms));
    const growth = median(runs.map((r) => r.growth));
    const file = runs[0].fileBytes;
    const times =
      `click to banner median ${ms.toFixed(0)} ms (runs ${runs.map((r) => r.ms.toFixed(0)).join(', ')} ms); ` +
      `the dialog showed after ${median(runs.map((r) => r.toDialogMs)).toFixed(0)} ms and was answered ${median(runs.map((r) => r.dialogMs)).toFixed(0)} ms later`;
    lines.push(`  ${kind.name} ${mb(file)} MB: ${times}`);
    lines.push(`    once more in the same program: median ${median(runs.map((r) => r.againMs)).toFixed(0)} ms (runs ${runs.map((r) => r.againMs.toFixed(0)).join(', ')} ms)`);
    lines.push(`    CPU time of the program's processes meanwhile: median ${median(runs.map((r) => r.cpu)).toFixed(0)} ms`);
    lines.push(`    reference sqlite3 ${ref.toFixed(0)} ms, ratio ${(ms / ref).toFixed(1)} ×; goal ≤ ${kind.goalMs} ms: ${ms <= kind.goalMs ? 'met' : 'missed'}`);
    lines.push(
      `    memory growth median ${mb(growth)} MB (runs ${runs.map((r) => mb(r.growth)).join(', ')}) = ${(growth / file).toFixed(2)} × the file; ` +
        `goal ≤ 3 ×: ${growth <= 3 * file ? 'met' : 'missed'}`,
    );
    lines.push(`      at their own peaks: the executable's process ${mb(median(runs.map((r) => r.hostGrowth)))} MB, the web engine's ${mb(median(runs.map((r) => r.engineGrowth)))} MB`);
  }
  lines.push(`  load average at the end: ${load()}`);
  console.log(lines.join('\n'));
});
