// The statistics and records pages when the active account changes under them, and the pool
// definitions of a long history over several changes of its records.
import type { Page } from 'puppeteer-core';
import { afterEach, describe, expect, it } from 'vitest';
import { Display, launch, waitFor, type AppProcess } from './lib/harness';
import { historyChars, historyWeapons, HISTORY_UID } from './lib/history';
import { execute, goTo, openDatabase, seedAccount, seedHistory, seedRecords } from './lib/pages';
import { pageLines } from './lib/store';

let display: Display | undefined;
let app: AppProcess | undefined;

afterEach(async () => {
  await app?.stop();
  await display?.stop();
  app = display = undefined;
});

async function start(): Promise<{ app: AppProcess; main: Page; db: string }> {
  display = await Display.start();
  app = await launch(display);
  const main = await app.page('main');
  await main.waitForSelector('aside.vk-sidebar');
  return { app, main, db: await openDatabase(app) };
}

const OTHER_UID = '1:200';
const otherChars = Array.from({ length: 7 }, (_, i) => ({
  seq: i + 1,
  poolId: 'special_1_0_1',
  poolName: '熔火灼痕',
  name: `角色${i + 1}`,
  rarity: i === 6 ? 6 : 4,
  at: 1_700_100_000_000 + i * 1000,
}));

// Each view as the page shows it: the name of the active account and the figures beside it.
const VIEWS = {
  stats: { route: '/stats', name: '.vk-sidebar-footer-name', figures: '.vk-pool-tabs' },
  records: { route: '/records', name: '.vk-records-head__sub', figures: '[data-testid="filtered-total"]' },
} as const;

describe('a change of the active account while a page shows the records', () => {
  it.each(['stats', 'records'] as const)('never shows the new account beside the old one\'s figures on the %s page', async (view) => {
    const { app, main, db } = await start();
    await seedHistory(app, db, { uid: OTHER_UID, nickName: '小号', channelName: '官服' }, otherChars);
    await seedRecords(app, db, { uid: HISTORY_UID, nickName: '旅人', channelName: '官服' }, historyChars, historyWeapons);
    await main.reload();
    const { route, name, figures } = VIEWS[view];
    await goTo(app, route);
    const shown = () => main.evaluate((n, f) => [document.querySelector(n)?.textContent ?? null, document.querySelector(f)?.textContent ?? null], name, figures);
    const [oldName, oldFigures] = await waitFor('the first account\'s figures', async () => {
      const [n, f] = await shown();
      return n?.includes('旅人') && f ? [n, f] : undefined;
    });

    // Every state the page reaches, sampled at each change of the document and at each frame.
    await main.evaluate(
      (n, f) => {
        const samples: [string | null, string | null][] = [];
        (window as unknown as { samples: typeof samples }).samples = samples;
        const sample = () => {
          const at: [string | null, string | null] = [document.querySelector(n)?.textContent ?? null, document.querySelector(f)?.textContent ?? null];
          const last = samples[samples.length - 1];
          if (!last || last[0] !== at[0] || last[1] !== at[1]) samples.push(at);
        };
        sample();
        new MutationObserver(sample).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
        const frame = () => {
          sample();
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      },
      name,
      figures,
    );
    // The other window selects the other account.
    const tray = await app.page('tray-menu');
    await tray.evaluate((uid) => localStorage.setItem('qlmr.activeUid', uid), OTHER_UID);

    const want = view === 'stats' ? '限定池(7)' : '共 7 条';
    await waitFor('the other account\'s figures', async () => {
      const [n, f] = await shown();
      return n?.includes('小号') && f?.includes(want);
    });
    const samples = await main.evaluate(() => (window as unknown as { samples: [string | null, string | null][] }).samples);
    expect(samples[0]).toEqual([oldName, oldFigures]);
    expect(samples.filter(([n, f]) => n?.includes('小号') && f === oldFigures)).toEqual([]);
  });
});

// Pools of the long history: the shipped definitions and one that is not shipped.
const CHAR_POOLS = ['special_1_0_1', 'special_1_0_3', 'special_9_9_9', 'standard_1', 'beginner_1'];
const WEAPON_POOLS = ['weponbox_1_0_1', 'weponbox_1_0_3', 'weaponbox_constant_1', 'weaponbox_constant_2', 'weaponbox_constant_3', 'weaponbox_constant_4', 'weaponbox_constant_5'];
const LONG_CHARS = 20_000;
const LONG_WEAPONS = 2_000;

// One statement for the whole table: a row per pull, the pools taking turns.
function longHistoryInsert(table: 'gacha_records' | 'weapon_records', uid: string, count: number, pools: string[]): string {
  const weapon = table === 'weapon_records';
  const pool = `CASE i % ${pools.length} ${pools.map((p, k) => `WHEN ${k} THEN '${p}'`).join(' ')} END`;
  const kind = weapon ? 'weapon' : 'char';
  const columns = weapon
    ? 'record_uid, uid, pool_id, pool_name, weapon_id, weapon_name, weapon_type, rarity, is_new, gacha_ts, seq_id, fetched_at, category'
    : 'record_uid, uid, pool_id, pool_name, char_id, char_name, rarity, is_new, is_free, gacha_ts, seq_id, fetched_at, category';
  const values = [
    `'${uid}_${kind}_' || i`, `'${uid}'`, pool, pool, `'${kind}_' || (i % 30)`, `'名' || (i % 30)`,
    ...(weapon ? [`'sword'`] : []),
    'CASE WHEN i % 70 = 0 THEN 6 WHEN i % 10 = 0 THEN 5 ELSE 4 END', '0', ...(weapon ? [] : ['0']),
    `CAST(1700000000000 + i * 60000 AS TEXT)`, 'CAST(i AS TEXT)', '1700000100000', `'${weapon ? 'weapon' : 'character'}'`,
  ];
  return `INSERT INTO ${table} (${columns}) WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ${count}) SELECT ${values.join(', ')} FROM k`;
}

describe('a long history over several changes of its records', () => {
  it('logs the loader line of a pool without a definition once for the page\'s life, though each computation has a worker of its own', async () => {
    const { app, main, db } = await start();
    const uid = '1:300';
    await seedAccount(app, db, { uid, nickName: '旅人', channelName: '官服' });
    await execute(app, db, longHistoryInsert('gacha_records', uid, LONG_CHARS, CHAR_POOLS));
    await execute(app, db, longHistoryInsert('weapon_records', uid, LONG_WEAPONS, WEAPON_POOLS));
    await main.evaluate((u) => localStorage.setItem('qlmr.activeUid', u), uid);
    const started: string[] = [];
    main.on('workercreated', (w) => started.push(w.url()));
    await main.reload();
    const special = () => main.$eval('.vk-pool-tabs__tab', (el) => el.textContent).catch(() => null);
    const statisticsWorkers = () => main.workers().filter((w) => w.url().includes('figuresWorker'));
    // Three limited banners take turns with the standard and beginner pools.
    let limited = (LONG_CHARS / CHAR_POOLS.length) * 3;
    await waitFor('the first figures', async () => (await special()) === `限定池(${limited})`, 60_000);

    for (let change = 1; change <= 3; change++) {
      // The worker of the computation before has ended.
      await waitFor('the worker to end', () => statisticsWorkers().length === 0, 30_000);
      await execute(app, db, `INSERT INTO gacha_records VALUES ('${uid}_char_x${change}', '${uid}', 'special_9_9_9', 'special_9_9_9', 'c', '名', 4, 0, 0,
        '1800000000000', '${LONG_CHARS + change}', 1700000100000, 'character')`);
      await main.evaluate(() =>
        window.dispatchEvent(new CustomEvent('qlmr:storage_change', { detail: { at: Date.now(), keys: ['gachaRecords'], reason: 'addGachaRecords' } })),
      );
      limited++;
      await waitFor(`the figures after change ${change}`, async () => (await special()) === `限定池(${limited})`, 60_000);
    }
    // Four computations, each in a worker of its own, and one loader line for the pool not shipped.
    expect(started.filter((url) => url.includes('figuresWorker'))).toHaveLength(4);
    expect(pageLines(app).filter((l) => l.includes('[poolUtils]'))).toEqual([expect.stringContaining('special_9_9_9')]);
    expect(app.stderr).not.toContain('[statistics]');
  });
});
