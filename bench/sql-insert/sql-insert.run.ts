// 10,000 single-row "INSERT OR IGNORE" calls from the main window's page through the real IPC path,
// one at a time and each awaited as the record store sends them, next to the same statements
// with the same values run natively one by one. Prints both times and their ratio, then the
// awaited round trip of single calls with the main window animated and still, next to the web
// view's own thread hop and the native statements.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { Display, GACHA_INSERT as INSERT, GACHA_TABLE as CREATE, launch, removeTree, ROOT, type AppProcess } from '../../tests/e2e/lib/harness';

const COUNT = 10_000;
const GOAL_MS = 2_000;
// One awaited call while the main window animates.
const ROUND_TRIP_GOAL_US = 150;
// Round trips: batches of awaited calls, the animated and the still page in turns.
const BATCH = 500;
const BATCHES = 10;
const SELECT = 'SELECT 1 AS one';
const NATIVE = path.join(ROOT, 'build/bench/bench_sql_insert');

// Every tenth row repeats an earlier record uid, as an incremental import meets known records.
const rows = Array.from({ length: COUNT }, (_, i) => {
  const seq = String(i % 10 === 9 ? i - 9 : i);
  return ['1:777_char_' + seq, '1:777', 'special_1_0_1', '限定寻访', `char_${i % 40}`, '角色', 4 + (i % 3), i % 7 === 0 ? 1 : 0, 0,
    String(1_700_000_000_000 + i), seq, 1_700_000_000_000, 'character'];
});
const expectedInserted = new Set(rows.map((r) => r[0])).size;

let display: Display;
let app: AppProcess;
const scratch = mkdtempSync(path.join(tmpdir(), 'qlmr-bench-'));

beforeAll(async () => {
  display = await Display.start();
  app = await launch(display, { protocolTimeoutMs: 15 * 60_000 });
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
  removeTree(scratch);
});

interface PageRun {
  ms: number;
  inserted: number;
}

interface NativeRun extends PageRun {
  selectUs: number;
}

type Probe = 'own command' | 'SQL select' | 'worker message';

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

it(`${COUNT} single-row inserts: page through IPC vs native`, async () => {
  const page = await app.page('main');
  // mode "awaited": each call waits for the answer of the one before, as a plain loop does;
  // mode "sent together": every call is sent at once and the answers awaited together. The host
  // runs a connection's statements in arrival order, so both store the rows in the order given.
  const runPage = (mode: 'awaited' | 'sent together') =>
    page.evaluate(
      async (create, insert, data, together) => {
        const host = window.__QLMR_HOST__!;
        const db = (await host.invoke('plugin:sql|load', { db: await host.invoke('prepare_db_path') })) as string;
        await host.invoke('plugin:sql|execute', { db, query: 'DROP TABLE IF EXISTS gacha_records', values: [] });
        await host.invoke('plugin:sql|execute', { db, query: create, values: [] });
        const send = (values: unknown[]) => host.invoke('plugin:sql|execute', { db, query: insert, values }) as Promise<[number, number]>;
        let inserted = 0;
        const start = performance.now();
        if (together) {
          for (const [affected] of await Promise.all(data.map(send))) if (affected > 0) inserted++;
        } else {
          for (const values of data) {
            const [affected] = await send(values);
            if (affected > 0) inserted++;
          }
        }
        const ms = performance.now() - start;
        const order = (await host.invoke('plugin:sql|select', { db, query: 'SELECT record_uid FROM gacha_records ORDER BY rowid', values: [] })) as {
          record_uid: string;
        }[];
        return { ms, inserted, order: order.map((r) => r.record_uid) };
      },
      CREATE,
      INSERT,
      rows,
      mode === 'sent together',
    );
  // The bridge alone: a command that does nothing, each call awaited.
  const floor = await page.evaluate(async (n) => {
    const host = window.__QLMR_HOST__!;
    const start = performance.now();
    for (let i = 0; i < n; i++) await host.invoke('plugin:app|version');
    return (performance.now() - start) / n;
  }, 2_000);

  const firstOccurrences = [...new Set(rows.map((r) => r[0] as string))];
  const runs: Record<string, PageRun> = {};
  for (const mode of ['awaited', 'sent together'] as const) {
    const { order, ...run } = await runPage(mode);
    expect(run.inserted).toBe(expectedInserted);
    expect(order).toEqual(firstOccurrences);
    runs[mode] = run;
  }

  // Awaited round trips, batch by batch: on the animated page the layout runs its particle
  // background; the still page is the main window at a route without the layout.
  const roundTrips = { animated: {} as Record<Probe, number[]>, still: {} as Record<Probe, number[]> };
  for (let batch = 0; batch < BATCHES; batch++) {
    for (const shown of ['animated', 'still'] as const) {
      await page.evaluate((route) => {
        history.pushState({}, '', route);
        dispatchEvent(new PopStateEvent('popstate'));
      }, shown === 'still' ? '/tray-menu' : '/stats');
      await page.waitForFunction((n) => document.querySelectorAll('canvas.vk-particles').length === n, { timeout: 10_000 }, shown === 'still' ? 0 : 1);
      await new Promise((r) => setTimeout(r, 300));
      const batchUs = await page.evaluate(
        async (n, select) => {
          const host = window.__QLMR_HOST__!;
          const db = (await host.invoke('plugin:sql|load', { db: await host.invoke('prepare_db_path') })) as string;
          const perCall = async (call: () => Promise<unknown>) => {
            for (let i = 0; i < 20; i++) await call();
            const start = performance.now();
            for (let i = 0; i < n; i++) await call();
            return ((performance.now() - start) * 1000) / n;
          };
          // The web view's own floor: a message to a worker of the page and back, one thread hop each way.
          const worker = new Worker(URL.createObjectURL(new Blob(['onmessage = (e) => postMessage(e.data)'], { type: 'text/javascript' })));
          let answered: (() => void) | null = null;
          worker.onmessage = () => answered?.();
          const hop = await perCall(() => new Promise<void>((resolve) => ((answered = resolve), worker.postMessage(0))));
          worker.terminate();
          return {
            'own command': await perCall(() => host.invoke('is_portable')),
            'SQL select': await perCall(() => host.invoke('plugin:sql|select', { db, query: select, values: [] })),
            'worker message': hop,
          };
        },
        BATCH,
        SELECT,
      );
      for (const [probe, us] of Object.entries(batchUs) as [Probe, number][]) (roundTrips[shown][probe] ??= []).push(us);
    }
  }

  const workload = path.join(scratch, 'workload.json');
  writeFileSync(workload, JSON.stringify({ create: CREATE, insert: INSERT, rows, select: SELECT, selects: COUNT }));
  const native = JSON.parse(execFileSync(NATIVE, [path.join(scratch, 'native.db'), workload], { encoding: 'utf8' })) as NativeRun;
  expect(native.inserted).toBe(expectedInserted);

  const perCall = (ms: number) => ((ms * 1000) / COUNT).toFixed(1);
  const line = (label: string, run: PageRun) =>
    `  ${label.padEnd(26)}: ${run.ms.toFixed(0).padStart(6)} ms (${perCall(run.ms)} µs per call)  ${(run.ms / native.ms).toFixed(2)} × native` +
    `  goal ≤ ${GOAL_MS} ms: ${run.ms <= GOAL_MS ? 'met' : 'missed'}`;
  const us = (v: number) => `${v.toFixed(0).padStart(6)} µs`;
  const trip = (probe: Probe, label: string, goal: boolean) => {
    const animated = median(roundTrips.animated[probe]);
    const still = median(roundTrips.still[probe]);
    const hop = median(roundTrips.animated['worker message']);
    return (
      `  ${label.padEnd(30)}: ${us(animated)} ${us(still)}` +
      (goal ? `   ${(animated / hop).toFixed(1)} × the worker message   goal ≤ ${ROUND_TRIP_GOAL_US} µs: ${animated <= ROUND_TRIP_GOAL_US ? 'met' : 'missed'}` : '')
    );
  };
  console.log(
    [
      `sql-insert: ${COUNT} single-row INSERT OR IGNORE calls, ${expectedInserted} new rows (load average ${loadavg().map((l) => l.toFixed(1)).join(' ')})`,
      line('page, each call awaited', runs['awaited']),
      line('page, calls sent together', runs['sent together']),
      `  ${'native, one by one'.padEnd(26)}: ${native.ms.toFixed(0).padStart(6)} ms (${perCall(native.ms)} µs per statement)`,
      `  ${'bridge round trip alone'.padEnd(26)}: ${(floor * 1000).toFixed(1)} µs per awaited call (plugin:app|version)`,
      `awaited round trip, median of ${BATCHES} batches of ${BATCH} calls: main window animated, still`,
      trip('own command', 'own command (is_portable)', true),
      trip('SQL select', `SQL select (${SELECT})`, true),
      trip('worker message', 'page ⇄ worker message', false),
      `  ${`native ${SELECT}`.padEnd(30)}: ${us(native.selectUs)}`,
      `  ${'native INSERT OR IGNORE'.padEnd(30)}: ${us((native.ms * 1000) / COUNT)}`,
    ].join('\n'),
  );
});
