import { afterAll, beforeAll, expect, it } from 'vitest';
import { Display, launch, waitFor, type AppProcess } from './lib/harness';
import { button, chooseLanguage, goTo, openDatabase, seedHistory, waitForText, type SeedChar } from './lib/pages';
import { placeholderFits } from './lib/readability';
import type { ElementHandle, Page } from 'puppeteer-core';

let display: Display;
let app: AppProcess;

const UID = '2:4242';
const DAY = 86_400_000;
const now = new Date();
const todayStart = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();

// 20 character pulls and 5 weapon pulls: three today, the rest long ago; newest has the highest seq.
// Pool ids exactly "beginner" and "standard" as well as with a suffix, the way the operator names them.
const POOL_OF_SEQ = ['beginner', 'beginner', 'beginner_1', 'beginner_1', 'standard', 'standard', 'standard_1', 'standard_1', 'standard_2'];
const POOL_NAME: Record<string, string> = { beginner: '新手寻访', beginner_1: '启程寻访', standard: '常驻寻访', standard_1: '基础寻访', standard_2: '常驻寻访·二', special_1_0_1: '限定寻访' };
const chars: SeedChar[] = Array.from({ length: 20 }, (_, i) => {
  const seq = i + 1;
  const poolId = POOL_OF_SEQ[i] ?? 'special_1_0_1';
  return {
    seq,
    poolId,
    poolName: POOL_NAME[poolId],
    name: seq % 5 === 0 ? `Ember ${seq}` : `角色${seq}`,
    rarity: seq % 10 === 0 ? 6 : seq % 5 === 0 ? 5 : 4,
    at: seq >= 18 ? todayStart + (seq - 17) * 1000 : Date.UTC(2024, 0, 1) + seq * DAY,
  };
});
const weapons: SeedChar[] = Array.from({ length: 5 }, (_, i) => ({
  seq: 100 + i,
  poolId: 'weponbox_1_0_1',
  poolName: '武库申领',
  name: `武器${i + 1}`,
  rarity: i === 0 ? 6 : 4,
  at: Date.UTC(2024, 1, 1) + i * DAY,
}));

beforeAll(async () => {
  display = await Display.start();
  app = await launch(display);
  await (await app.page('main')).waitForSelector('aside.vk-sidebar');
  const db = await openDatabase(app);
  await seedHistory(app, db, { uid: UID, nickName: 'Mira', channelName: '官服 · S1' }, chars, weapons);
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
});

const rows = (page: Page) =>
  page.evaluate(() => Array.from(document.querySelectorAll('[data-record-uid]'), (r) => r.getAttribute('data-record-uid')!.split('_').slice(-2).join('_')));
const total = (page: Page) => page.$eval('[data-testid="filtered-total"]', (el) => el.textContent);
const status = (page: Page) => page.$eval('[data-testid="page-status"]', (el) => el.textContent);

async function clear(input: ElementHandle) {
  await input.click({ count: 3 });
  await input.press('Backspace');
}

async function choose(page: Page, label: string, value: string) {
  await page.select(`select[aria-label="${label}"]`, value);
}

it('lists the seeded history newest first and filters it by pool, date, rarity and name', async () => {
  const page = await goTo(app, '/records');
  await waitForText(page, '[data-testid="filtered-total"]', '共 25 条');
  expect(await page.$eval('.vk-records-head__sub', (el) => el.textContent)).toBe('Mira · 官服 · S1');
  expect(await status(page)).toBe('第 1 / 3 页· 共 25 条');
  expect(await rows(page)).toEqual(['char_20', 'char_19', 'char_18', 'weapon_104', 'weapon_103', 'weapon_102', 'weapon_101', 'weapon_100', 'char_17', 'char_16']);

  // By the pool-type prefix, as the statistics count them: "standard_1" is a standard pool.
  await choose(page, '卡池', 'standard');
  expect(await total(page)).toBe('共 5 条');
  expect(await rows(page)).toEqual(['char_9', 'char_8', 'char_7', 'char_6', 'char_5']);
  await choose(page, '卡池', 'special');
  expect(await total(page)).toBe('共 11 条');
  const search = await page.waitForSelector('input[placeholder="搜索名称..."]');
  await search!.type('常驻');
  expect(await total(page)).toBe('共 0 条');
  await clear(search!);
  await choose(page, '卡池', 'beginner');
  expect(await rows(page)).toEqual(['char_4', 'char_3', 'char_2', 'char_1']);
  await choose(page, '卡池', 'weapon');
  expect(await total(page)).toBe('共 5 条');

  await choose(page, '卡池', 'all');
  await choose(page, '时间', 'today');
  expect(await rows(page)).toEqual(['char_20', 'char_19', 'char_18']);
  expect(await status(page)).toBe('共 3 条');
  await choose(page, '时间', 'all');

  await choose(page, '稀有度', '6');
  expect(await rows(page)).toEqual(['char_20', 'weapon_100', 'char_10']);
  await choose(page, '稀有度', '0');
  await search!.type('ember');
  expect(await rows(page)).toEqual(['char_20', 'char_15', 'char_10', 'char_5']);
  await clear(search!);
  await search!.type('武库');
  expect(await total(page)).toBe('共 5 条');
});

it('pages with the buttons, the jump field and the page size', async () => {
  const page = await goTo(app, '/records');
  await waitForText(page, '[data-testid="page-status"]', '第 1 / 3 页');
  await (await button(page, '末页')).click();
  await waitForText(page, '[data-testid="page-status"]', '第 3 / 3 页');
  expect(await rows(page)).toHaveLength(5);
  expect(await page.$eval('button[aria-label="下一页"]', (b) => (b as HTMLButtonElement).disabled)).toBe(true);

  const jump = await page.waitForSelector('input[aria-label="跳转"]');
  await jump!.type('2x');
  await jump!.press('Enter');
  await waitForText(page, '[data-testid="page-status"]', '第 2 / 3 页');
  expect(await page.$eval('input[aria-label="跳转"]', (i) => (i as HTMLInputElement).value)).toBe('');
  expect((await rows(page))[0]).toBe('char_15');

  await choose(page, '每页', '20');
  await waitForText(page, '[data-testid="page-status"]', '第 1 / 2 页');
  await choose(page, '每页', '30');
  await waitFor('a single page', async () => (await status(page)) === '共 25 条');
  expect(await rows(page)).toHaveLength(25);
  expect(await page.$('input[aria-label="跳转"]')).toBeNull();
});

it.each(['日本語', 'English', '简体中文'] as const)('fits the jump field\'s placeholder in %s', async (language) => {
  await chooseLanguage(app, language);
  const page = await goTo(app, '/records');
  const jump = await page.waitForSelector('.vk-records-jump');
  expect(await jump!.evaluate((el) => (el as HTMLInputElement).placeholder)).toBe({ 日本語: 'ページ番号', English: 'Page', 简体中文: '页码' }[language]);
  expect(await placeholderFits(page, '.vk-records-jump')).toBe(true);
});
