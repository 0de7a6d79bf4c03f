// Accounts at their edges: two operator accounts of one service, which share the service's one
// saved app token, and a deletion the database refuses while another process holds its lock.
import Database from 'better-sqlite3';
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeCharRecords, start, type FakeOperator } from './fake-operator/server.mjs';
import { Display, launch, waitFor, type AppProcess } from './lib/harness';
import { dismissOutcome, openImportPage, runImport, signIn, storedPulls, testIdText } from './lib/imports';
import { goTo } from './lib/pages';
import { photographBothThemes } from './lib/screenshots';
import { sqlite3 } from './lib/store';

const FIRST = { uid: '1:777', token: 'e2e-account-token-hypergryph' };
const SECOND = { uid: '1:888', token: 'e2e-second-account-token' };

let display: Display;
let app: AppProcess;
let main: Page;
let fake: FakeOperator;

beforeAll(async () => {
  fake = await start({ pageSize: 50 });
  fake.addAccount('hypergryph', {
    accountToken: SECOND.token,
    uid: '10002',
    channelName: '官服',
    roles: [{ serverId: '1', roleId: '888', serverName: '天枢', nickName: '副号', level: 12 }],
    records: { 1: { char: { E_CharacterGachaPoolType_Special: makeCharRecords('E_CharacterGachaPoolType_Special', 2, { firstSeqId: 7000 }) } } },
  });
  display = await Display.start();
  app = await launch(display);
  main = await app.page('main');
  // The second sign-in replaces the service's one app token.
  await signIn(main, FIRST.token, FIRST.uid);
  await signIn(main, SECOND.token, SECOND.uid);
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
  await fake?.stop();
});


async function selectAccount(uid: string): Promise<void> {
  await goTo(app, '/account');
  await main.click(`[data-testid="account-row"][data-uid="${uid}"] .vk-account-row__main`);
  await waitFor('the selection', () => main.$(`[data-testid="account-row"][data-uid="${uid}"][data-active="true"]`));
}

async function importActive(): Promise<string> {
  await openImportPage(app);
  fake.clearLog();
  return (await runImport(main)).outcome;
}

describe('two accounts of one service', () => {
  it("importing the first after the second was added says the saved token is the other account's", async () => {
    await selectAccount(FIRST.uid);
    expect(await importActive()).toBe('import-error');
    expect(await testIdText(main, 'import-error-text')).toBe(
      '已保存的 Token 属于本服务的另一个账号，无法同步此账号。在账号管理中重新添加此账号即可同步，但这会替换已保存的 Token。',
    );
    expect(fake.requests().map((r) => `${r.endpoint} ${r.status}`)).toEqual(['u8Token 403', 'bindingList 200']);
    expect(storedPulls(app, FIRST.uid)).toEqual({ char: 0, weapon: 0 });
    await photographBothThemes(main, 'import-token-of-other-account');
    await dismissOutcome(main);
  });

  it('adding the first again makes its import work, and the second then meets the same notice', async () => {
    await goTo(app, '/account');
    await signIn(main, FIRST.token, FIRST.uid);
    await selectAccount(FIRST.uid);
    expect(await importActive()).toBe('import-done');
    expect(storedPulls(app, FIRST.uid)).toEqual({ char: 19, weapon: 9 });
    await dismissOutcome(main);

    await selectAccount(SECOND.uid);
    expect(await importActive()).toBe('import-error');
    expect(await testIdText(main, 'import-error-text')).toMatch(/^已保存的 Token 属于本服务的另一个账号/);
    await dismissOutcome(main);
  });
});

describe('deleting an account', () => {
  it('while another process holds the database, keeps the confirmation open with the reason; confirmed again once free, the account goes', async () => {
    await goTo(app, '/account');
    const row = `[data-testid="account-row"][data-uid="${SECOND.uid}"]`;
    const other = new Database(app.dbFile);
    try {
      other.exec('BEGIN EXCLUSIVE');
      await main.hover(row);
      await main.click(`${row} .vk-account-row__delete`);
      await waitFor('the confirmation', () => main.$('[role="dialog"]'));
      await main.click('[role="dialog"] .vk-btn--danger');
      // The store waits out its busy time first.
      await waitFor('the reason', () => main.$('[data-testid="account-remove-error"]'), 20_000);
      expect(await testIdText(main, 'account-remove-error')).toBe('账号未删除：数据库正被其他程序锁定');
      expect(await main.$('[role="dialog"]')).not.toBeNull();
      expect(await main.$(row)).not.toBeNull();
      await photographBothThemes(main, 'account-remove-failed');
    } finally {
      if (other.inTransaction) other.exec('COMMIT');
      other.close();
    }
    expect(sqlite3(app.dbFile, `SELECT COUNT(*) FROM accounts WHERE uid = '${SECOND.uid}'`)).toBe('1');

    await main.click('[role="dialog"] .vk-btn--danger');
    await waitFor('the confirmation to close', async () => !(await main.$('[role="dialog"]')));
    await waitFor('the row to go', async () => !(await main.$(row)));
    expect(sqlite3(app.dbFile, `SELECT COUNT(*) FROM accounts WHERE uid = '${SECOND.uid}'`)).toBe('0');
  });
});
