// One import of N character pulls through the import page of the running program, against the fake
// operator, for 2,500 and 10,000 pulls: the store step (addGachaRecords) timed from the fake's
// answer to the last record request to the page's done state, the rows stored, and the whole
// import. A fresh program and database for every run; the median of the runs is printed.
import { loadavg } from 'node:os';
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { defaultFixture, makeCharRecords, start, type FakeAccount, type FakeOperator, type StartOptions } from '../../tests/e2e/fake-operator/server.mjs';
import { Display, launch, removeTree, sleep, waitFor, type AppProcess } from '../../tests/e2e/lib/harness';
import { execute, goTo, openDatabase, select } from '../../tests/e2e/lib/pages';

const SIZES = [2_500, 10_000];
const RUNS = 5;
const GOAL_COUNT = 10_000;
const GOAL_MS = 2_000;
const POOL = 'E_CharacterGachaPoolType_Special';
const OUTCOMES = ['import-done', 'import-error', 'import-cancelled'];
// A slow run is measured to its end rather than dropped.
const IMPORT_TIMEOUT_MS = 600_000;

// The fake's mainland account with `count` special pulls and every other pool empty.
function accountWith(count: number): FakeAccount {
  const account = defaultFixture().hypergryph[0];
  account.records = { [account.roles[0].serverId]: { char: { [POOL]: makeCharRecords(POOL, count) }, weapon: [] } };
  return account;
}

interface Run {
  storeMs: number;
  importMs: number;
  rows: number;
  recordPages: number;
}

let display: Display;
const lines: string[] = [];
const load = () => loadavg().map((n) => n.toFixed(2)).join(' ');

beforeAll(async () => {
  display = await Display.start();
  lines.push(`store: addGachaRecords at the end of one import through the import page ("/sync"), ${RUNS} runs per size, a fresh program each`);
  lines.push(`  load average at the start: ${load()}`);
});

afterAll(async () => {
  await display?.stop();
});

// The fake's ports are fixed; an end-to-end run elsewhere on the machine may hold them for a while.
async function startFake(options: StartOptions): Promise<FakeOperator> {
  const deadline = Date.now() + 900_000;
  for (let announced = false; ; announced = true) {
    try {
      return await start(options);
    } catch (err) {
      if ((err as NodeJS.ErrnoException).code !== 'EADDRINUSE' || Date.now() > deadline) throw err;
      if (!announced) console.log('store: the fake operator ports are in use; waiting for them');
      await sleep(2_000);
    }
  }
}

/**
 * The program signed in to the fake's account as a sign-in leaves it: the account row, the app
 * token in the secret store and the account made active. Then the import page is entered afresh.
 */
async function signedIn(app: AppProcess, fake: FakeOperator, account: FakeAccount): Promise<{ main: Page; key: string; db: string }> {
  const db = await openDatabase(app);
  // The boot creates the schema.
  await waitFor('the record tables', async () => (await select(app, db, "SELECT name FROM sqlite_master WHERE name = 'gacha_records'")).length > 0);
  const role = account.roles[0];
  const key = `${role.serverId}:${role.roleId}`;
  await execute(app, db, 'INSERT INTO accounts (uid, hg_uid, provider, channel_name, roles, added_at) VALUES ($1, $2, $3, $4, $5, $6)', [
    key, account.uid, 'hypergryph', account.channelName, JSON.stringify(account.roles), Date.now(),
  ]);
  const [kind, err] = await app.invoke('main', 'plugin:vault|set', { name: 'qlmr.token.hypergryph', value: fake.issueAppToken('hypergryph', account.uid) });
  if (kind !== 'ok') throw new Error(`plugin:vault|set: ${String(err)}`);
  const main = await app.page('main');
  await main.evaluate((uid) => localStorage.setItem('qlmr.activeUid', uid), key);
  // The page reads the accounts when it mounts.
  await goTo(app, '/sync');
  await waitFor('the import page with the account', () => main.$('[data-testid="import-account"]'));
  return { main, key, db };
}

async function importOnce(fake: FakeOperator, account: FakeAccount, count: number): Promise<Run> {
  fake.reset();
  const app = await launch(display);
  try {
    const { main, key, db } = await signedIn(app, fake, account);
    // The end is noted inside the page at the DOM change itself: not at the next poll from here,
    // and while the host is busy the debugging protocol's calls may lag far behind.
    await main.evaluate((ids) => {
      const observer = new MutationObserver(() => {
        const panel = document.querySelector(ids.map((id) => `[data-testid="${id}"]`).join(', '));
        if (!panel) return;
        observer.disconnect();
        (window as unknown as { benchOutcome: unknown }).benchOutcome = { id: panel.getAttribute('data-testid'), at: Date.now() };
      });
      observer.observe(document.body, { childList: true, subtree: true });
    }, OUTCOMES);
    fake.clearLog();
    const startedAt = Date.now();
    await main.click('[data-testid="import-start"]');
    const outcome = await waitFor(
      'the import to end',
      () => main.evaluate(() => (window as unknown as { benchOutcome?: { id: string; at: number } }).benchOutcome),
      IMPORT_TIMEOUT_MS,
      50,
    );
    expect(outcome.id).toBe('import-done');
    expect(await main.$eval('[data-testid="import-done-count"]', (e) => e.textContent)).toBe(`成功获取 ${count} 条新记录`);
    const [{ n: rows }] = (await select(app, db, 'SELECT COUNT(*) AS n FROM gacha_records WHERE uid = $1', [key])) as { n: number }[];
    expect(rows).toBe(count);

    const asked = fake.requests((r) => r.endpoint === 'charRecords' || r.endpoint === 'weaponRecords');
    expect(asked.every((r) => r.status === 200)).toBe(true);
    // The fake logs on the high-resolution clock, the page noted the wall clock.
    const skew = performance.timeOrigin + performance.now() - Date.now();
    const lastAnswer = asked.at(-1)!.answeredAt! - skew;
    return {
      storeMs: outcome.at - lastAnswer,
      importMs: outcome.at - startedAt,
      rows,
      recordPages: asked.filter((r) => new URLSearchParams(r.search).get('pool_type') === POOL).length,
    };
  } finally {
    await app.stop();
    removeTree(app.dir);
    removeTree(app.home);
  }
}

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ms = (x: number) => `${x.toFixed(0)} ms`;

it(`the store step of an import of ${SIZES.join(' and ')} character pulls`, async () => {
  const medians: number[] = [];
  for (const count of SIZES) {
    const account = accountWith(count);
    // Pages large enough for the whole pool at once.
    const fake = await startFake({ pageSize: GOAL_COUNT, fixture: { hypergryph: [account] } });
    const runs: Run[] = [];
    try {
      for (let i = 0; i < RUNS; i++) runs.push(await importOnce(fake, account, count));
    } finally {
      await fake.stop();
    }
    const store = median(runs.map((r) => r.storeMs));
    medians.push(store);
    const verdict = count === GOAL_COUNT ? `  goal ≤ ${GOAL_MS} ms: ${store <= GOAL_MS ? 'met' : 'missed'}` : '';
    lines.push(
      `  ${count.toLocaleString('en').padStart(6)} pulls in ${runs[0].recordPages} record page(s): store median ${ms(store).padStart(8)}` +
        ` (${((store * 1000) / count).toFixed(0)} µs per row), best ${ms(Math.min(...runs.map((r) => r.storeMs)))}, rows stored ${runs.map((r) => r.rows).join(', ')},` +
        ` whole import median ${ms(median(runs.map((r) => r.importMs)))}${verdict}`,
      `      store per run: ${runs.map((r) => ms(r.storeMs)).join(', ')}; whole import per run: ${runs.map((r) => ms(r.importMs)).join(', ')}`,
    );
  }
  lines.push(`  growth ${SIZES[0].toLocaleString('en')} → ${SIZES[1].toLocaleString('en')}: ×${(medians[1] / medians[0]).toFixed(2)} (×${SIZES[1] / SIZES[0]} is linear)`);
  lines.push(`  load average at the end: ${load()}`);
  console.log(lines.join('\n'));
});
