// Pulls an import stores while the records page or the statistics page is shown appear on that
// page by themselves, without the document being reloaded. The import is started on the import
// page and the window is moved to the other page under its lock, the way the tray menu moves it.
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeCharRecords, makeWeaponRecords, start, type FakeOperator } from './fake-operator/server.mjs';
import { Display, launch, waitFor, type AppProcess } from './lib/harness';
import { lockShown, signIn, storedPulls, waitForUnlock } from './lib/imports';
import { goTo, waitForText } from './lib/pages';

const UID = '1:777';

let display: Display;
let app: AppProcess;
let main: Page;
let fake: FakeOperator;

beforeAll(async () => {
  // One page per pool keeps the imports short.
  fake = await start({ pageSize: 50 });
  display = await Display.start();
  app = await launch(display);
  main = await app.page('main');
  await signIn(main, 'e2e-account-token-hypergryph', UID);
  // Gone if the document is ever loaded again.
  await main.evaluate(() => Object.assign(window, { liveMarker: 'first document' }));
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
  await fake?.stop();
});

const marker = () => main.evaluate(() => (window as unknown as { liveMarker?: string }).liveMarker);

/**
 * Starts an import on the import page and moves the window to `path` under the lock. The fake holds
 * the answer to the last page, after which the rows go in, until `before` has seen the page as it
 * was; then lets it go and waits for the import to end.
 */
async function importWhileShown(path: string, before: () => Promise<void>): Promise<void> {
  await goTo(app, '/sync');
  await waitFor('the account on the import page', () => main.$('[data-testid="import-account"]'));
  fake.clearLog();
  fake.fault('weaponRecords', { kind: 'gate' }, { times: 1 });
  await main.click('[data-testid="import-start"]');
  await waitFor('the lock', () => lockShown(main), 10_000, 50);
  await goTo(app, path);
  expect(await lockShown(main)).toBe(true);
  const last = await fake.waitForRequest('weaponRecords');
  await before();
  expect(last.answeredAt).toBeNull();
  expect(fake.release()).toBe(1);
  await waitForUnlock(main);
}

describe('pages shown while an import stores', () => {
  it('the records page goes from no records to the imported pulls', async () => {
    await importWhileShown('/records', async () => {
      await waitForText(main, '.vk-records-state__title', '暂无抽卡记录');
    });
    expect(storedPulls(app, UID)).toEqual({ char: 19, weapon: 9 });
    await waitForText(main, '[data-testid="filtered-total"]', '共 28 条');
    expect(await main.$$eval('[data-record-uid]', (rows) => rows.length)).toBe(10);
    expect(new URL(main.url()).pathname).toBe('/records');
    expect(await marker()).toBe('first document');
  });

  it('the statistics page adds the new pulls to its totals', async () => {
    const lastTs = 1_770_000_000_000;
    fake.addRecords('hypergryph', '10001', '1', 'E_CharacterGachaPoolType_Special', makeCharRecords('E_CharacterGachaPoolType_Special', 10, { firstSeqId: 1100, lastTs }));
    fake.addRecords('hypergryph', '10001', '1', 'weapon', makeWeaponRecords(2, { firstSeqId: 5100, lastTs }));
    const tiles = () => main.$$eval('.vk-stats-tiles .vk-stat-tile', (els) => els.map((el) => el.textContent).join(' | '));
    await importWhileShown('/stats', async () => {
      await waitFor('the totals before', async () => (await tiles()).startsWith('28总抽数'));
    });
    expect(storedPulls(app, UID)).toEqual({ char: 29, weapon: 11 });
    await waitFor('the totals after', async () => (await tiles()).startsWith('40总抽数'));
    expect(new URL(main.url()).pathname).toBe('/stats');
    expect(await marker()).toBe('first document');
  });
});
