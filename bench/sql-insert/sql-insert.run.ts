// 10,000 single-row "INSERT OR IGNORE" calls from the main window's page through the real IPC path,
// one at a time and each awaited as the record store sends them, next to the same statements
// with the same values run natively one by one. Prints both times and their ratio.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { Display, GACHA_INSERT as INSERT, GACHA_TABLE as CREATE, launch, removeTree, ROOT, type AppProcess } from '../../tests/e2e/lib/harness';

const COUNT = 10_000;
const GOAL_MS = 2_000;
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

  const workload = path.join(scratch, 'workload.json');
  writeFileSync(workload, JSON.stringify({ create: CREATE, insert: INSERT, rows }));
  const native = JSON.parse(execFileSync(NATIVE, [path.join(scratch, 'native.db'), workload], { encoding: 'utf8' })) as PageRun;
  expect(native.inserted).toBe(expectedInserted);

  const perCall = (ms: number) => ((ms * 1000) / COUNT).toFixed(1);
  const line = (label: string, run: PageRun) =>
    `  ${label.padEnd(26)}: ${run.ms.toFixed(0).padStart(6)} ms (${perCall(run.ms)} µs per call)  ${(run.ms / native.ms).toFixed(2)} × native` +
    `  goal ≤ ${GOAL_MS} ms: ${run.ms <= GOAL_MS ? 'met' : 'missed'}`;
  console.log(
    [
      `sql-insert: ${COUNT} single-row INSERT OR IGNORE calls, ${expectedInserted} new rows`,
      line('page, each call awaited', runs['awaited']),
      line('page, calls sent together', runs['sent together']),
      `  ${'native, one by one'.padEnd(26)}: ${native.ms.toFixed(0).padStart(6)} ms (${perCall(native.ms)} µs per statement)`,
      `  ${'bridge round trip alone'.padEnd(26)}: ${(floor * 1000).toFixed(1)} µs per awaited call (plugin:app|version)`,
    ].join('\n'),
  );
});
