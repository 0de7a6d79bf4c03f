// A record page whose hasMore is text: read as a truth value either spelling would end or go on at
// random, and an early end leaves older pulls that no later import fetches (the incremental walk
// stops at the newest stored pull). The import ends in an error instead, stores nothing, and the
// next import with readable pages fetches the pool whole.
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { start, type FakeOperator } from './fake-operator/server.mjs';
import { Display, launch, type AppProcess } from './lib/harness';
import { describeRequest, dismissOutcome, openImportPage, runImport, signIn, storedPulls, testIdText } from './lib/imports';
import { sqlite3 } from './lib/store';

const UID = '1:777';
const SPECIAL = 'E_CharacterGachaPoolType_Special';

let display: Display;
let app: AppProcess;
let main: Page;
let fake: FakeOperator;

beforeAll(async () => {
  // Pages of 5: the fake's 12 Special pulls take three.
  fake = await start();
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

const storedSpecial = () => sqlite3(app.dbFile, `SELECT COUNT(*) FROM gacha_records WHERE uid = '${UID}' AND pool_id LIKE 'special%'`);

describe('a Special page whose hasMore is text', () => {
  it.each(['false', 'true'])('"%s": the import ends in an error naming the field, and nothing is stored', async (value) => {
    fake.clearLog();
    const removeFault = fake.fault('charRecords', { kind: 'hasMore', value }, { poolType: SPECIAL });
    try {
      const { outcome } = await runImport(main);
      expect(outcome).toBe('import-error');
    } finally {
      removeFault();
    }
    expect(await testIdText(main, 'import-error-text')).toBe('官方接口返回的干员限定池记录格式异常（data.hasMore 不符合接口约定），本次未保存任何记录。');
    // The first page was answered with the text, and nothing was asked after it.
    expect(fake.requests().map(describeRequest)).toEqual(['u8Token', 'char Special']);
    expect(fake.requests('charRecords')[0].fault).toBe('hasMore');
    expect(storedPulls(app, UID)).toEqual({ char: 0, weapon: 0 });
    await dismissOutcome(main);
  });

  it('the next import, with readable pages, fetches the pool whole', async () => {
    fake.clearLog();
    expect((await runImport(main)).outcome).toBe('import-done');
    expect(await testIdText(main, 'import-done-count')).toBe('成功获取 28 条新记录');
    expect(fake.requests('charRecords').filter((r) => r.query.some(([k, v]) => k === 'pool_type' && v === SPECIAL))).toHaveLength(3);
    expect(storedSpecial()).toBe('12');
    expect(storedPulls(app, UID)).toEqual({ char: 19, weapon: 9 });
    await dismissOutcome(main);
  });
});
