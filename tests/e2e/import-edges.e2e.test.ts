// Imports that meet what the operator should not send, or a database that will not take the
// pulls: a pull the store cannot take, malformed record pages, a database locked by another
// process and a page of 200,000 pulls. Each keeps the other pulls and says what happened; none
// blocks a later import.
import Database from 'better-sqlite3';
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeCharRecords, makeWeaponRecords, start, type CharRecord, type FakeOperator } from './fake-operator/server.mjs';
import { Display, launch, waitFor, type AppProcess } from './lib/harness';
import { dismissOutcome, openImportPage, runImport, signIn, storedPulls, testIdText } from './lib/imports';
import { button, goTo } from './lib/pages';
import { photographBothThemes } from './lib/screenshots';
import { sqlite3 } from './lib/store';

const UID = '1:777';
// The fake's account 10001: 12 special, 7 standard, 0 beginner and 9 weapon pulls.
const FIRST = { char: 19, weapon: 9 };

let display: Display;
let app: AppProcess;
let main: Page;
let fake: FakeOperator;

/** One Special pull newer than every other, from `change` on. */
const special = (seqId: number, change: object = {}) =>
  ({ ...makeCharRecords('E_CharacterGachaPoolType_Special', 1, { firstSeqId: seqId, lastTs: 1_765_000_000_000 + seqId })[0], ...change }) as CharRecord;

beforeAll(async () => {
  // One page per pool.
  fake = await start({ pageSize: 50 });
  // The store's NOT NULL column: before the check, this one pull blocked every later import.
  fake.addRecords('hypergryph', '10001', '1', 'E_CharacterGachaPoolType_Special', [special(1100, { charName: null })]);
  display = await Display.start();
  app = await launch(display);
  main = await app.page('main');
  await signIn(main, 'e2e-account-token-hypergryph', UID);
  await openImportPage(app);
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
  await fake?.stop();
});

const text = (testId: string) => testIdText(main, testId);
const stored = () => storedPulls(app, UID);
const refusedItems = () => main.$$eval('[data-testid="import-refused"] li', (items) => items.map((li) => li.textContent));

async function importOnce(): Promise<string> {
  fake.clearLog();
  const { outcome } = await runImport(main);
  return outcome;
}

/** The window's language through the settings page, then back on the import page. */
async function chooseLanguage(name: string): Promise<void> {
  const settings = await goTo(app, '/settings');
  await (await settings.waitForSelector('button.vk-lang-trigger'))!.click();
  await (await button(settings, name)).click();
  await openImportPage(app);
}


describe('a pull the store cannot take', () => {
  it('is refused and named; every other pull of the four pools is stored', async () => {
    expect(await importOnce()).toBe('import-done');
    expect(await text('import-done-count')).toBe('成功获取 28 条新记录');
    expect(await text('import-done-split')).toBe('干员记录: 19武器记录: 9');
    expect(await text('import-refused-summary')).toBe('1 条记录未保存：缺少必需的字段，或字段类型不符。');
    expect(await refusedItems()).toEqual(['干员限定池 #1100：缺少 charName']);
    expect(stored()).toEqual(FIRST);
    expect(sqlite3(app.dbFile, "SELECT COUNT(*) FROM gacha_records WHERE seq_id = '1100'")).toBe('0');
    // Named by pool and id only: no token in the page or the log.
    const shown = await main.$eval('[data-testid="import-done"]', (e) => e.textContent ?? '');
    for (const token of [...fake.issuedAppTokens('hypergryph'), ...fake.issuedU8Tokens('hypergryph')]) {
      expect(shown).not.toContain(token);
      expect(app.stderr).not.toContain(token);
    }
    await dismissOutcome(main);
  });

  it('the next imports end normally and store nothing new, telling it again in each language', async () => {
    const cases = [
      ['en', '\u{1F1FA}\u{1F1F8}English', 'Successfully fetched 0 new records', 'Limited Character Pool #1100: charName missing'],
      ['ja', '\u{1F1EF}\u{1F1F5}日本語', '新規 0 件を取得しました', 'キャラ限定プール #1100：charName がありません'],
      ['zh', '\u{1F1E8}\u{1F1F3}简体中文', '成功获取 0 条新记录', '干员限定池 #1100：缺少 charName'],
    ] as const;
    for (const [code, language, count, item] of cases) {
      await chooseLanguage(language);
      expect(await importOnce()).toBe('import-done');
      // The refused pull is the newest: fetched again, then the stored ones stop each pool.
      expect(fake.requests().map((r) => r.endpoint)).toEqual(['u8Token', 'charRecords', 'charRecords', 'charRecords', 'weaponRecords']);
      expect(await text('import-done-count')).toBe(count);
      expect(await refusedItems()).toEqual([item]);
      await photographBothThemes(main, `import-refused-${code}`);
      expect(stored()).toEqual(FIRST);
      await dismissOutcome(main);
    }
  });
});

describe('malformed record pages', () => {
  it.each([
    ['data null in the Standard pool', 'charRecords', { poolType: 'E_CharacterGachaPoolType_Standard' }, { code: 0, msg: '', data: null }, '干员常驻池', 'data'],
    ['data.list an object in the weapon pool', 'weaponRecords', {}, { code: 0, msg: '', data: { list: { 0: {} }, hasMore: false } }, '武器池', 'data.list'],
  ] as const)('%s ends the import naming the pool and the field; nothing is stored', async (_name, endpoint, when, body, pool, field) => {
    // A new pull that would be stored if the page were readable.
    fake.addRecords('hypergryph', '10001', '1', 'E_CharacterGachaPoolType_Special', [special(1200 + field.length)]);
    fake.fault(endpoint, { kind: 'json', body }, { ...when, times: 1 });
    const before = stored();
    expect(await importOnce()).toBe('import-error');
    expect(await text('import-error-text')).toBe(`官方接口返回的${pool}记录格式异常（${field} 不符合接口约定），本次未保存任何记录。`);
    expect(stored()).toEqual(before);
    await dismissOutcome(main);
  });

  it('the next import, with readable pages, stores what they held back', async () => {
    expect(await importOnce()).toBe('import-done');
    expect(await text('import-done-count')).toBe('成功获取 2 条新记录');
    expect(stored()).toEqual({ char: FIRST.char + 2, weapon: FIRST.weapon });
    await dismissOutcome(main);
  });
});

describe('a store the database refuses', () => {
  it('ends in an error that says how many were stored; the next import fetches and stores the rest', async () => {
    fake.addRecords('hypergryph', '10001', '1', 'E_CharacterGachaPoolType_Standard', makeCharRecords('E_CharacterGachaPoolType_Standard', 2, { firstSeqId: 2100, lastTs: 1_770_000_000_000 }));
    fake.addRecords('hypergryph', '10001', '1', 'weapon', makeWeaponRecords(1, { firstSeqId: 5100, lastTs: 1_770_000_000_000 }));
    const before = stored();
    // Another process holds the write lock through the store's busy wait.
    const other = new Database(app.dbFile);
    try {
      other.exec('BEGIN EXCLUSIVE');
      expect(await importOnce()).toBe('import-error');
    } finally {
      other.exec('COMMIT');
      other.close();
    }
    expect(await text('import-error-text')).toBe('同步未完成：3 条记录未能保存（数据库正被其他程序锁定）。本次已保存 0 条新记录，下次同步会重新获取其余记录。');
    expect(stored()).toEqual(before);
    await photographBothThemes(main, 'import-store-failed');
    await dismissOutcome(main);

    expect(await importOnce()).toBe('import-done');
    expect(await text('import-done-count')).toBe('成功获取 3 条新记录');
    expect(stored()).toEqual({ char: before.char + 2, weapon: before.weapon + 1 });
    await dismissOutcome(main);
  });
});

describe('a page of 200,000 pulls', () => {
  it('imports whole', async () => {
    const count = 200_000;
    fake.pageSize = count;
    fake.addRecords('hypergryph', '10001', '1', 'E_CharacterGachaPoolType_Beginner', makeCharRecords('E_CharacterGachaPoolType_Beginner', count, { firstSeqId: 10_000_000 }));
    fake.clearLog();
    await main.click('[data-testid="import-start"]');
    const outcome = await waitFor(
      'the import of 200,000 pulls',
      async () => ((await main.$('[data-testid="import-done"]')) ? 'done' : (await main.$('[data-testid="import-error"]')) ? await text('import-error-text') : undefined),
      600_000,
      500,
    );
    expect(outcome).toBe('done');
    expect(await text('import-done-count')).toBe(`成功获取 ${count} 条新记录`);
    expect(sqlite3(app.dbFile, "SELECT COUNT(*) FROM gacha_records WHERE pool_id = 'beginner_1'")).toBe(String(count));
    expect(fake.requests('charRecords').filter((r) => r.query.some(([k, v]) => k === 'pool_type' && v.endsWith('Beginner')))).toHaveLength(1);
  }, 660_000);
});
