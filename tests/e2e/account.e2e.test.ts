// Game accounts in the running program against the fake operator: sign-in from an account token of
// either service, the help links, the fixed failure texts, selecting and removing accounts.
import Database from 'better-sqlite3';
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { start, type FakeOperator } from './fake-operator/server.mjs';
import { Display, keyringEntry, launch, runPorts, waitFor, type AppProcess } from './lib/harness';
import { fillToken } from './lib/imports';

let display: Display;
let app: AppProcess;
let main: Page;
let fake: FakeOperator;

beforeAll(async () => {
  fake = await start();
  display = await Display.start();
  app = await launch(display);
  main = await app.page('main');
  await waitFor('the main layout', () => main.$('.vk-sidebar'));
  await main.click('.vk-sidebar a[href="/account"]');
  await waitFor('the account page', () => main.$('[data-testid="account-page"]'));
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
  await fake?.stop();
});

function query<T>(sql: string): T[] {
  const db = new Database(app.dbFile, { readonly: true, fileMustExist: true });
  try {
    return db.prepare(sql).all() as T[];
  } finally {
    db.close();
  }
}

const keyring = (name: string) => keyringEntry(app, name);

const text = (selector: string) => main.$eval(selector, (e) => e.textContent ?? '').catch(() => null);
const rowUids = () => main.$$eval('[data-testid="account-row"]', (rows) => rows.map((r) => `${(r as HTMLElement).dataset.uid}${(r as HTMLElement).dataset.active === 'true' ? '*' : ''}`));

async function signIn(token: string, submit: 'click' | 'enter' = 'click'): Promise<'success' | string> {
  await fillToken(main, token);
  if (submit === 'click') await main.click('[data-testid="account-add"]');
  else await main.focus('[data-testid="account-token-input"]').then(() => main.keyboard.press('Enter'));
  return waitFor('the sign-in to end', async () => {
    if (await main.$('[data-testid="account-success"]')) return 'success';
    return (await text('[data-testid="account-error"]')) ?? undefined;
  });
}

async function waitForNoticeToGo() {
  await waitFor('the success notice to go', async () => !(await main.$('[data-testid="account-success"]')), 6000);
}

describe('sign-in', () => {
  it('adds the account of a mainland token: grant, binding list, one account per role, made active', async () => {
    expect(await text('[data-testid="account-empty"]')).toBe('暂无账号暂无已添加的账号');
    expect(await signIn('  e2e-account-token-hypergryph  ', 'enter')).toBe('success');

    const [grant, bindings] = fake.requests();
    expect(grant).toMatchObject({ endpoint: 'grant', provider: 'hypergryph', method: 'POST', status: 200 });
    expect(JSON.parse(grant.body)).toEqual({ type: 1, appCode: '0123456789abcdef', token: 'e2e-account-token-hypergryph' });
    const appToken = fake.issuedAppTokens('hypergryph')[0];
    expect(bindings).toMatchObject({ endpoint: 'bindingList', method: 'GET', status: 200 });
    expect(bindings.query).toEqual([
      ['token', appToken],
      ['appCode', 'vaskmoor'],
    ]);
    expect(fake.requests()).toHaveLength(2);

    await waitFor('the account row', async () => (await rowUids()).length === 1);
    expect(await rowUids()).toEqual(['1:777*']);
    expect(await text('[data-testid="account-row"]')).toBe('管管理员当前官服 · 天枢•UID: 777•Lv.42');
    expect(await main.$eval('[data-testid="account-token-input"]', (i) => (i as HTMLInputElement).value)).toBe('');
    expect(query('SELECT uid, hg_uid, provider, channel_name FROM accounts')).toEqual([
      { uid: '1:777', hg_uid: '10001', provider: 'hypergryph', channel_name: '官服 · 天枢' },
    ]);

    // The app token is in the secret store only; the account token is kept nowhere.
    expect(keyring('qlmr.token.hypergryph')).toBe(appToken);
    const stored = await main.evaluate(() => JSON.stringify({ ...localStorage }));
    expect(stored).not.toContain(appToken);
    expect(stored).not.toContain('e2e-account-token');
    expect(await main.evaluate(() => [localStorage.getItem('qlmr.activeUid'), localStorage.getItem('qlmr.accountProvider')])).toEqual([
      '1:777',
      'hypergryph',
    ]);
    // The sidebar's account item follows.
    expect(await text('.vk-sidebar-footer-item')).toContain('管理员');
    await waitForNoticeToGo();
  });

  it('switches to the global service, whose help links open in the default browser and whose token adds its account', async () => {
    await main.click('.vk-provider-switch');
    expect(await main.evaluate(() => localStorage.getItem('qlmr.accountProvider'))).toBe('gryphline');
    expect(await main.$eval('[data-testid="account-token-input"]', (i) => (i as HTMLInputElement).placeholder)).toBe('请输入从 Gryphline 获取的 Token');

    await main.click('[data-testid="account-help"]');
    await waitFor('the help dialog', () => main.$('[data-testid="account-help-dialog"]'));
    expect(await text('[data-testid="account-help-dialog"]')).toContain(`在浏览器中访问 127.0.0.1:${runPorts().gryphline} 并登录账号`);
    const before = app.openedUrls().length;
    await main.click('.vk-help-link');
    await main.click('.vk-help-link--brand');
    await waitFor('both addresses at the browser', () => app.openedUrls().length === before + 2);
    expect(app.openedUrls().slice(before)).toEqual([`http://127.0.0.1:${runPorts().gryphline}/`, `http://127.0.0.1:${runPorts().gryphline}/cookie_store/account_token`]);
    expect(new URL(main.url()).pathname).toBe('/account');
    await main.keyboard.press('Escape');
    await waitFor('the help dialog to close', async () => !(await main.$('[data-testid="account-help-dialog"]')));

    fake.clearLog();
    expect(await signIn('e2e-account-token-gryphline')).toBe('success');
    expect(fake.requests().map((r) => `${r.provider} ${r.endpoint}`)).toEqual(['gryphline grant', 'gryphline bindingList']);
    expect(JSON.parse(fake.requests()[0].body).appCode).toBe('fedcba9876543210');
    await waitFor('two rows', async () => (await rowUids()).length === 2);
    // The active account was not among the new keys: the new one takes over.
    expect(await rowUids()).toEqual(['gryphline@2:678*', '1:777']);
    expect(keyring('qlmr.token.gryphline')).toBe(fake.issuedAppTokens('gryphline')[0]);
    await waitForNoticeToGo();
    await main.click('.vk-provider-switch');
  });

  it('shows the fixed texts of a refused token and of a refused connection, keeping the token', async () => {
    fake.clearLog();
    expect(await signIn('not-a-known-token')).toBe('Token 无效或已过期，请重新获取关闭');
    expect(await main.$eval('[data-testid="account-token-input"]', (i) => (i as HTMLInputElement).value)).toBe('not-a-known-token');
    await main.click('.vk-account-error__dismiss');
    expect(await main.$('[data-testid="account-error"]')).toBeNull();

    // Nothing listens on the service's port any more: the host's own failure text, address cut.
    await fake.stop();
    try {
      const shown = await signIn('e2e-account-token-hypergryph');
      expect(shown).toMatch(/^网络请求失败: .+关闭$/);
      expect(shown).not.toContain('?');
    } finally {
      fake = await start();
    }
    expect(await rowUids()).toEqual(['gryphline@2:678*', '1:777']);
  });
});

describe('account list', () => {
  it('selects an account by its row and removes the active one through the confirmation', async () => {
    await main.click('[data-testid="account-row"][data-uid="1:777"] .vk-account-row__main');
    await waitFor('the selection', async () => (await rowUids())[1] === '1:777*');
    expect(await main.evaluate(() => localStorage.getItem('qlmr.activeUid'))).toBe('1:777');

    const row = '[data-testid="account-row"][data-uid="1:777"]';
    await main.hover(row);
    await main.click(`${row} .vk-account-row__delete`);
    await waitFor('the confirmation', () => main.$('[role="dialog"]'));
    expect(await text('[role="dialog"]')).toContain('确定要删除此账号吗？删除后该账号的抽卡记录仍会保留。');
    await main.click('[role="dialog"] .vk-btn--danger');
    await waitFor('the row to go', async () => (await rowUids()).length === 1);
    // The removed account was the active one: no account is active now.
    expect(await rowUids()).toEqual(['gryphline@2:678']);
    expect(await main.evaluate(() => localStorage.getItem('qlmr.activeUid'))).toBeNull();
    expect(query('SELECT uid FROM accounts')).toEqual([{ uid: 'gryphline@2:678' }]);
  });
});
