// The statistics page over a seeded history: the figures on screen are those the statistics
// engine computes for the same records, and the missing game art ends in the placeholders.
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { calculateUnifiedStats } from '../../web/records/stats';
import { readShippedDefinition } from '../../web/records/stats/testing/testRecords';
import { computeConsumption, computePoolData, computePoolOverview, sharedLimitedPity, tabCounts, toAllRecords } from '../../web/records/stats/overview';
import { formatAverage, formatShare } from '../../web/records/views/figureTexts';
import { Display, waitFor, type AppProcess } from './lib/harness';
import { historyChars as chars, historyWeapons as weapons, launchWithHistory } from './lib/history';
import { chooseLanguage, goTo } from './lib/pages';
import { cutTexts } from './lib/readability';

let display: Display;
let app: AppProcess;
let main: Page;

beforeAll(async () => {
  display = await Display.start();
  app = await launchWithHistory(display);
  main = await app.page('main');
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
    // Computed by the statistics worker: it neither failed nor left the work to the page.
    expect(app.stderr).not.toContain('[statistics]');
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
    // Only the first card starts open; the linked pool's shows its reward once opened.
    const card = (await main.$$('.vk-pool-card'))[poolData.weapon.indexOf(linked)];
    if ((await card.$eval('.vk-pool-card__toggle', (b) => b.getAttribute('aria-expanded'))) !== 'true') {
      await card.$eval('.vk-pool-card__toggle', (b) => (b as HTMLElement).click());
    }
    await waitFor('the linked pool\'s next reward', () => card.$('.vk-next-reward'));
    expect(await card.$eval('.vk-next-reward', (el) => el.textContent)).toBe('下一次补充武库箱·熔铸：还差 7 次（第 10 次申领）');

    const recent = all.filter((r) => r.rarity === 6).slice(0, 5);
    expect(await texts('.vk-recent__name')).toEqual(recent.map((r) => r.itemName + (r.category === 'character' && r.isFree ? '免费' : '')));
  });
});

describe('in every language at the default window size', () => {
  it.each([
    ['简体中文', ['嵌晶玉', '武库配额']],
    ['English', ['Originium', 'Armory Quota']],
    ['日本語', ['オリジニウム', '武庫配給']],
  ] as const)('%s: the summary cuts no text, and the spending figures name their currency in place of the missing icons', async (language, currencies) => {
    await chooseLanguage(app, language);
    await goTo(app, '/stats');
    expect(await main.evaluate(() => [window.innerWidth, window.innerHeight])).toEqual([1180, 760]);
    // Once the figures have counted up to their values.
    await waitFor('the figure tiles', async () => (await texts('.vk-stat-tile__value'))[0] === String(chars.length + weapons.length));
    expect(await cutTexts(main, '.vk-stats-summary')).toEqual([]);
    expect(await main.$$('.vk-stats-consume img')).toHaveLength(0);
    const spending = await texts('.vk-stats-consume__item');
    expect(spending.map((text, i) => text!.startsWith(currencies[i]))).toEqual([true, true]);
  });
});
