// The statistics page over a seeded history: the figures on screen are those the statistics
// engine computes for the same records, and the missing game art ends in the placeholders.
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { calculateUnifiedStats } from '../../web/records/stats';
import { charHistory, readShippedDefinition, weaponClaims } from '../../web/records/stats/testRecords';
import {
  computeConsumption,
  computePoolData,
  computePoolOverview,
  formatAverage,
  formatShare,
  sharedLimitedPity,
  tabCounts,
  toAllRecords,
} from '../../web/records/views/overview';
import { gachaRecordToRow, weaponRecordToRow } from '../../web/store/records';
import type { GachaRecord, WeaponRecord } from '../../web/store/types';
import { Display, launch, waitFor, type AppProcess } from './lib/harness';

const UID = '1:100';

// Two limited banners (one with a free ten-pull holding the UP), the standard and beginner pools,
// a banner-linked weapon pool in claims of 10, 10 and 5, and a standing one with 21 pulls at once.
const chars: GachaRecord[] = [
  ...charHistory('4*69 6:莱万汀 f6:莱万汀 f4*9 4*11 5:五星', { poolId: 'special_1_0_1', poolName: '熔火灼痕' }, 1),
  ...charHistory('4*44 6:别人 4*44 6:洁尔佩塔 4*3', { poolId: 'special_1_0_3', poolName: '轻飘飘的信使' }, 200),
  ...charHistory('4*30 5 4*20 6:标准 4*4', { poolId: 'standard_1', poolName: '基础寻访' }, 1000),
  ...charHistory('4*8 5 4*3', { poolId: 'beginner_1', poolName: '启程寻访' }, 2000),
];
const renumber = (records: WeaponRecord[], from: number) =>
  records.map((r, i) => ({ ...r, seqId: String(from + i), recordUid: `${UID}_weapon_${from + i}` }));
const weapons: WeaponRecord[] = [
  ...renumber(
    weaponClaims(
      [
        { ts: '1700003000', rarities: [...Array(9).fill(4), 6], names: Object.assign(new Array<string>(10), { 9: '熔铸火焰' }) },
        { ts: '1700003100', rarities: [5, ...Array(9).fill(4)], names: ['五星武器'] },
        { ts: '1700003200', rarities: Array(5).fill(4) },
      ],
      { poolId: 'weponbox_1_0_1', poolName: '熔铸申领' },
    ),
    1,
  ),
  ...renumber(
    weaponClaims([{ ts: '1700003300', rarities: [6, ...Array(20).fill(4)], names: ['别的武器'] }], {
      poolId: 'weaponbox_constant_1',
      poolName: '坚冰申领',
    }),
    100,
  ),
];

let display: Display;
let app: AppProcess;
let main: Page;

type Statement = [query: string, values: unknown[]];

function insert(table: string, row: object): Statement {
  const columns = Object.keys(row);
  return [`INSERT INTO ${table} (${columns.join(', ')}) VALUES (${columns.map((_, i) => '$' + (i + 1)).join(', ')})`, Object.values(row)];
}

/** Runs the statements one after another from the main window's page, as the store would. */
async function run(statements: Statement[]): Promise<unknown[]> {
  const [, db] = await app.invoke('main', 'prepare_db_path');
  return main.evaluate(
    async (url, list) => {
      const answers: unknown[] = [];
      for (const [query, values] of list) {
        const cmd = /^\s*select/i.test(query) ? 'plugin:sql|select' : 'plugin:sql|execute';
        answers.push(await window.__QLMR_HOST__!.invoke(cmd, { db: url, query, values }));
      }
      return answers;
    },
    db as string,
    statements,
  );
}

beforeAll(async () => {
  display = await Display.start();
  app = await launch(display);
  main = await app.page('main');
  // The boot creates the schema; the history goes in through the page's SQL plugin.
  await waitFor('the record tables', async () => {
    const [tables] = await run([["SELECT name FROM sqlite_master WHERE name = 'weapon_records'", []]]);
    return (tables as unknown[]).length > 0;
  });
  await run([
    insert('accounts', {
      uid: UID,
      hg_uid: 'hg-1',
      provider: 'hypergryph',
      channel_name: '官服',
      roles: JSON.stringify([{ serverId: '1', roleId: '100', nickName: '旅人' }]),
      added_at: 1_700_000_000_000,
    }),
    ...chars.map((r) => insert('gacha_records', gachaRecordToRow(r))),
    ...weapons.map((r) => insert('weapon_records', weaponRecordToRow(r))),
  ]);
  await main.evaluate((uid) => localStorage.setItem('qlmr.activeUid', uid), UID);
  await main.reload();
  await waitFor('the statistics page', () => main.$('.vk-stats'));
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
});

async function expected() {
  vi.stubGlobal('fetch', (url: string) => readShippedDefinition(url));
  const all = toAllRecords(chars, weapons);
  const poolData = await computePoolData(all);
  return { all, poolData, overview: computePoolOverview(all, poolData), stats: calculateUnifiedStats(all) };
}

const texts = (selector: string) => main.$$eval(selector, (els) => els.map((el) => el.textContent));

describe('the statistics page', () => {
  it('shows the totals, the consumption and the pool-kind figures the engine computes', async () => {
    const { all, poolData, overview, stats } = await expected();
    const six = stats.byRarity[6] ?? 0;
    const five = stats.byRarity[5] ?? 0;
    // Once the count-up has ended.
    const tiles = [
      `${stats.total}总抽数`,
      `${six}6星数量${formatShare(six, stats.total)}%`,
      `${five}5星数量${formatShare(five, stats.total)}%`,
    ];
    await waitFor('the figure tiles', async () => JSON.stringify(await texts('.vk-stats-tiles .vk-stat-tile')) === JSON.stringify(tiles));

    const cost = computeConsumption(all);
    expect(await texts('.vk-stats-consume__value')).toEqual([cost.characterCost, cost.weaponCost].map((n) => n.toLocaleString('en-US')));

    const counts = tabCounts(poolData);
    await waitFor('the pool tabs', async () => (await texts('.vk-pool-tabs__tab'))[1] === `武器池(${counts.weapon})`);
    expect(await texts('.vk-pool-tabs__tab')).toEqual([
      `限定池(${counts.special})`,
      `武器池(${counts.weapon})`,
      `常驻池(${counts.standard})`,
      `新手池(${counts.beginner})`,
    ]);
    const { special, weapon, standard } = overview;
    expect(await texts('.vk-pool-tile')).toEqual([
      `限定池累计 ${special.total} 抽6★：${special.six} / 歪：${special.off}UP平均：${formatAverage(special.upAvg)} 抽`,
      `武器池累计 ${weapon.total} 抽6★：${weapon.six} / 歪：${weapon.off}UP平均：${formatAverage(weapon.upAvg)} 抽`,
      `常驻池累计 ${standard.total} 抽6★：${standard.six}6★平均：${formatAverage(standard.sixAvg)} 抽`,
    ]);
    // Hand-counted: the UP counter runs on across banners, so the second UP took 12 + 90 pulls.
    expect([counts.special, counts.weapon, special.up, special.off, formatAverage(special.upAvg)]).toEqual([185, 5, 3, 1, '86.0']);
  });

  it('shows the shared limited pity and one card per banner, newest first, with placeholders for the missing art', async () => {
    const { all, poolData } = await expected();
    const pity = sharedLimitedPity(all);
    expect(await main.$eval('.vk-shared-pity__header', (el) => el.textContent)).toContain(`当前 ${pity.pityTo6Star} 抽`);
    expect(await texts('.vk-pool-card__name')).toEqual(poolData.special.map((s) => s.poolName));
    // Banners, portraits and item icons are not shipped: every image fails and leaves its placeholder.
    await waitFor('the placeholders', async () =>
      main.evaluate(
        () =>
          document.querySelectorAll('.vk-avatar img, .vk-pool-card__banner, .vk-item-icon').length === 0 &&
          document.querySelectorAll('.vk-avatar__placeholder').length > 0,
      ),
    );
    expect(await main.$$eval('.vk-pool-card', (els) => els.map((el) => el.getAttribute('data-banner')))).toEqual(['false', 'false']);
    const runs = await main.$eval('.vk-pool-card .vk-segments', (el) =>
      [...el.querySelectorAll('.vk-segment__row')].map(
        (row) => row.querySelector('.vk-segment__name')!.textContent! + row.querySelector('.vk-segment__pulls')!.textContent,
      ),
    );
    expect(runs).toEqual(poolData.special[0].segments.map((s) => (s.sixStar ? s.sixStar.itemName : '未出') + `${s.pulls} 抽`));
  });

  it('shows the weapon claims and their next reward, and the recent 6★ of the history', async () => {
    const { poolData, all } = await expected();
    const tab = (await main.$$('.vk-pool-tabs__tab'))[1];
    await tab.click();
    await waitFor('the weapon cards', () => main.$('.vk-claims'));
    expect(await texts('.vk-pool-card__name')).toEqual(poolData.weapon.map((w) => w.poolName));
    const linked = poolData.weapon.find((w) => w.poolId === 'weponbox_1_0_1')!;
    expect(linked.status.totalSessions).toBe(3);
    const next = await main.$$eval('.vk-next-reward', (els) => els.map((el) => el.textContent));
    expect(next[poolData.weapon.indexOf(linked)]).toBe('下一次补充武库箱·熔铸：还差 7 次（第 10 次申领）');

    const recent = all.filter((r) => r.rarity === 6).slice(0, 5);
    expect(await texts('.vk-recent__name')).toEqual(recent.map((r) => r.itemName + (r.category === 'character' && r.isFree ? '免费' : '')));
  });
});
