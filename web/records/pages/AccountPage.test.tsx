import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Fault } from '../../../tests/e2e/fake-operator/server.mjs';
import type { GameAccount } from '../../store/types';
import { charItems } from '../api/testing';
import { openPageWorld, type HostFetch, type PageWorld } from './testing/pageWorld';

const hostHttp = vi.hoisted(() => ({ fetch: null as null | HostFetch }));
// The end-to-end endpoints: the fake operator checks the app codes they name.
vi.mock('@config/endpoints', async () => ({ default: (await import('../../../tests/e2e/endpoints.e2e.json')).default }));
vi.mock('../../host/http', () => ({ fetch: (input: string, init?: object) => hostHttp.fetch!(input, init) }));

let w: PageWorld;

async function openPage(prepare?: (world: PageWorld) => Promise<void> | void) {
  w = await openPageWorld((f) => (hostHttp.fetch = f));
  await prepare?.(w);
  const { AccountPage } = await import('./AccountPage');
  render(<AccountPage />);
}

const tokenInput = () => screen.getByTestId('account-token-input') as HTMLInputElement;
const rows = () => screen.queryAllByTestId('account-row');
const activeUid = () => localStorage.getItem('qlmr.activeUid');

async function signIn(token: string, how: 'click' | 'enter' = 'click') {
  fireEvent.change(tokenInput(), { target: { value: token } });
  if (how === 'click') fireEvent.click(screen.getByTestId('account-add'));
  else fireEvent.keyDown(tokenInput(), { key: 'Enter' });
  await waitFor(() => expect(tokenInput().disabled).toBe(false));
}

const twoRoles = {
  accountToken: 'tok-two-roles',
  uid: '30001',
  channelName: '官服',
  roles: [
    { serverId: '1', roleId: '111', serverName: '天枢', nickName: '甲', level: 10 },
    { serverId: '2', roleId: '222', nickName: '乙' },
  ],
};

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  w?.store.sql.uninstall();
});

describe('sign-in', () => {
  it('adds one account per role from the trimmed token, stores app token and provider, and activates the first role', async () => {
    await openPage(({ fake }) => void fake.addAccount('hypergryph', twoRoles));
    await signIn('  tok-two-roles \n');

    expect(JSON.parse(w.fake.requests('grant')[0].body).token).toBe('tok-two-roles');
    expect(w.store.sql.vault.get('qlmr.token.hypergryph')).toBe(w.fake.issuedAppTokens('hypergryph')[0]);
    expect(localStorage.getItem('qlmr.accountProvider')).toBe('hypergryph');
    expect(activeUid()).toBe('1:111');
    expect((await screen.findByTestId('account-success')).textContent).toBe('账号添加成功！');
    expect(tokenInput().value).toBe('');

    await waitFor(() => expect(rows()).toHaveLength(2));
    const first = rows().find((r) => r.dataset.uid === '1:111')!;
    expect(first.dataset.active).toBe('true');
    expect(first.textContent).toContain('甲当前');
    expect(first.textContent).toContain('官服 · 天枢•UID: 111•Lv.10');
    const second = rows().find((r) => r.dataset.uid === '2:222')!;
    expect(second.dataset.active).toBe('false');
    expect(second.textContent).toContain('官服•UID: 222');
    expect(second.textContent).not.toContain('Lv.');
    expect(screen.getByText('共 2 个账号')).toBeTruthy();
  });

  it('keeps an active account that the binding holds, and never activates a role-less binding', async () => {
    await openPage(({ fake }) => {
      fake.addAccount('hypergryph', twoRoles);
      fake.addAccount('hypergryph', { accountToken: 'tok-bare', uid: '40001', channelName: 'B服', roles: [] });
    });
    localStorage.setItem('qlmr.activeUid', '2:222');
    await signIn('tok-two-roles', 'enter');
    expect(activeUid()).toBe('2:222');

    localStorage.removeItem('qlmr.activeUid');
    await signIn('tok-bare');
    await waitFor(() => expect(rows().map((r) => r.dataset.uid)).toContain('40001'));
    expect(activeUid()).toBeNull();
    expect(rows().find((r) => r.dataset.uid === '40001')!.textContent).toContain('UID: 40001');
  });

  it('does nothing for a blank token, and refuses a second sign-in while one runs', async () => {
    await openPage(({ fake }) => void fake.fault('grant', { kind: 'slow', delayMs: 50 }));
    fireEvent.change(tokenInput(), { target: { value: '   ' } });
    expect((screen.getByTestId('account-add') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(tokenInput(), { key: 'Enter' });

    fireEvent.change(tokenInput(), { target: { value: 'e2e-account-token-hypergryph' } });
    fireEvent.click(screen.getByTestId('account-add'));
    fireEvent.click(screen.getByTestId('account-add'));
    fireEvent.keyDown(tokenInput(), { key: 'Enter' });
    expect(screen.getByTestId('account-add').textContent).toBe('验证中...');
    await waitFor(() => expect(screen.queryByTestId('account-success')).toBeTruthy());
    expect(w.fake.requests('grant')).toHaveLength(1);
  });

  const bindingAnswer = (list: unknown[]) => ({ status: 0, msg: 'OK', data: { list } });
  const cases: [string, (world: PageWorld) => void, string][] = [
    ['an unknown token (HTTP 401 on the grant)', () => {}, 'Token 无效或已过期，请重新获取'],
    ['a binding list answering HTTP 500', ({ fake }) => void fake.fault('bindingList', { kind: 'status', status: 500 }), '无法获取绑定列表，请稍后重试'],
    ['a binding list with status 5 and no msg', ({ fake }) => void fake.fault('bindingList', { kind: 'apiCode', code: 5, msg: '' }), '获取绑定列表失败'],
    ['a binding list with status 5 and a msg', ({ fake }) => void fake.fault('bindingList', { kind: 'apiCode', code: 5, msg: '账号已冻结' }), '账号已冻结'],
    [
      'a binding list whose vaskmoor entry is empty',
      ({ fake }) => void fake.fault('bindingList', { kind: 'json', body: bindingAnswer([{ appCode: 'vaskmoor', bindingList: [] }]) } as Fault),
      '未找到Vaskmoor账号绑定，请先在游戏中绑定账号',
    ],
    [
      'a binding list without a vaskmoor entry',
      ({ fake }) => void fake.fault('bindingList', { kind: 'json', body: bindingAnswer([{ appCode: 'other', bindingList: [{ uid: '1' }] }]) } as Fault),
      '未找到Vaskmoor账号绑定，请先在游戏中绑定账号',
    ],
    ['a dropped connection', ({ fake }) => void fake.fault('bindingList', { kind: 'hangup' }), '网络请求失败: fetch failed'],
    ['a secret store that refuses the app token', ({ store }) => store.sql.host.handle('plugin:vault|set', () => Promise.reject('vault locked')), '认证失败'],
  ];

  it.each(cases)('shows the fixed text for %s, under the input and in the box, keeping the token', async (_name, prepare, text) => {
    await openPage(prepare);
    const token = _name.startsWith('an unknown') ? 'not-a-token' : 'e2e-account-token-hypergryph';
    await signIn(token);
    expect(screen.getByRole('alert').textContent).toContain(text);
    expect(tokenInput().getAttribute('aria-invalid')).toBe('true');
    expect(document.getElementById(tokenInput().getAttribute('aria-describedby')!)!.textContent).toBe(text);
    expect(tokenInput().value).toBe(token);
    expect(screen.queryByTestId('account-success')).toBeNull();

    fireEvent.click(within(screen.getByRole('alert')).getByText('关闭'));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(tokenInput().getAttribute('aria-invalid')).toBeNull();
  });

  it('keeps the app token and saves no account when the binding list fails after the grant', async () => {
    await openPage(cases[4][1]);
    await signIn('e2e-account-token-hypergryph');
    expect(screen.getByRole('alert').textContent).toContain('未找到Vaskmoor账号绑定');
    expect(w.store.sql.vault.get('qlmr.token.hypergryph')).toBeTruthy();
    expect(await w.store.accounts.getAccounts()).toEqual([]);
  });

  it('maps a refused address to the permission text and logs no token', async () => {
    await openPage();
    const route = hostHttp.fetch!;
    hostHttp.fetch = async (input, init) => {
      if (input.includes('/binding_list')) throw `url not allowed on the configured scope: ${input}`;
      return route(input, init);
    };
    await signIn('e2e-account-token-hypergryph');
    expect(screen.getByRole('alert').textContent).toContain('网络请求被拒绝，请检查权限配置');
    const appToken = w.fake.issuedAppTokens('hypergryph')[0];
    const logged = vi.mocked(console.error).mock.calls.flat().map(String).join('\n');
    expect(logged).toContain('[useAuth] Authentication error:');
    expect(logged).not.toContain(appToken);
    expect(logged).not.toContain('e2e-account-token-hypergryph');
  });
});

describe('provider and help', () => {
  it('a switch changes names, help links and the stored preference at once; the sign-in then goes to that service', async () => {
    await openPage();
    const [switchButton] = screen.getAllByRole('button', { pressed: false });
    expect(switchButton.title).toBe('切换至 GRYPHLINE（国际服）');
    fireEvent.click(switchButton);
    expect(localStorage.getItem('qlmr.accountProvider')).toBe('gryphline');
    expect(switchButton.getAttribute('aria-pressed')).toBe('true');
    expect(switchButton.title).toBe('切换至鹰角网络（国服）');
    expect(tokenInput().placeholder).toBe('请输入从 Gryphline 获取的 Token');

    fireEvent.click(screen.getByTestId('account-help'));
    const help = await screen.findByTestId('account-help-dialog');
    expect(help.textContent).toContain('登录 Gryphline');
    expect(help.textContent).toContain('在浏览器中访问 127.0.0.1:47812 并登录账号');
    expect(help.textContent).toContain('{"content": "你的 Token 在这里..."}');
    const links = within(help).getAllByRole('link') as HTMLAnchorElement[];
    expect(links.map((a) => [a.href, a.target])).toEqual([
      ['http://127.0.0.1:47812/', '_blank'],
      ['http://127.0.0.1:47812/cookie_store/account_token', '_blank'],
    ]);
    expect(links[0].textContent).toContain('打开 Gryphline 登录');

    // The dialog's own switch goes back to the mainland service for page and dialog alike.
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { pressed: true }));
    expect(localStorage.getItem('qlmr.accountProvider')).toBe('hypergryph');
    expect(links[1].href).toBe('http://127.0.0.1:47811/account/info/hg');
    expect(links[0].textContent).toContain('打开鹰角网络官网登录');
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: '关闭' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    fireEvent.click(screen.getByRole('button', { pressed: false }));
    await signIn('e2e-account-token-gryphline');
    expect(w.fake.requests('grant')[0].provider).toBe('gryphline');
    expect(w.store.sql.vault.get('qlmr.token.gryphline')).toBeTruthy();
    expect(activeUid()).toBe('gryphline@2:678');
  });

  it('opens the help links through the opener, and in a new browsing context when the opener fails', async () => {
    await openPage();
    const opened: unknown[] = [];
    w.store.sql.host.handle('plugin:opener|open_url', (args) => void opened.push(args.url));
    const windowOpen = vi.spyOn(window, 'open').mockImplementation(() => null);
    fireEvent.click(screen.getByTestId('account-help'));
    const [site, token] = within(await screen.findByTestId('account-help-dialog')).getAllByRole('link');

    fireEvent.click(site);
    await waitFor(() => expect(opened).toEqual(['http://127.0.0.1:47811/']));
    w.store.sql.host.handle('plugin:opener|open_url', () => Promise.reject('Not allowed to open url x'));
    fireEvent.click(token);
    await waitFor(() => expect(windowOpen).toHaveBeenCalledWith('http://127.0.0.1:47811/account/info/hg', '_blank'));
    expect(vi.mocked(console.error).mock.calls.some((c) => c[0] === 'Failed to open URL:')).toBe(true);
  });
});

describe('account list', () => {
  const account = (uid: string, addedAt: number, roles: GameAccount['roles']): GameAccount => ({
    uid,
    hgUid: 'h',
    provider: 'hypergryph',
    channelName: `C${addedAt}`,
    roles,
    addedAt,
  });

  it('selects rows, deletes through the confirmation, and highlights nothing once the active account is gone', async () => {
    await openPage(async ({ store }) => {
      await store.accounts.saveAccount(account('1:777', 1, [{ serverId: '1', roleId: '777', nickName: '管理员', level: 42 }]));
      await store.accounts.saveAccount(account('1:555', 2, []));
      await store.records.addGachaRecords('1:777', charItems('special_1_0_1', [1]));
      localStorage.setItem('qlmr.activeUid', '1:777');
    });
    await waitFor(() => expect(rows()).toHaveLength(2));
    // Newest added first; a role-less account is named by the role id in its key.
    expect(rows().map((r) => r.dataset.uid)).toEqual(['1:555', '1:777']);
    expect(rows()[0].textContent).toMatch(/^UUID: 555C2•UID: 555/);
    expect(rows()[1].textContent).toMatch(/^管管理员当前C1•UID: 777•Lv\.42/);

    fireEvent.click(within(rows()[0]).getAllByRole('button')[0]);
    await waitFor(() => expect(rows()[0].dataset.active).toBe('true'));
    expect(activeUid()).toBe('1:555');

    // The trash button marks without selecting; cancelling keeps everything.
    fireEvent.click(within(rows()[1]).getByTitle('删除账号'));
    expect(activeUid()).toBe('1:555');
    expect(screen.getByRole('dialog').textContent).toContain('确定要删除此账号吗？删除后该账号的抽卡记录仍会保留。');
    fireEvent.click(within(screen.getByRole('dialog')).getByText('取消'));
    expect(screen.queryByRole('dialog')).toBeNull();

    fireEvent.click(within(rows()[0]).getByTitle('删除账号'));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: '确认' }));
    await waitFor(() => expect(rows()).toHaveLength(1));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(activeUid()).toBeNull();
    expect(rows()[0].dataset.active).toBe('false');

    fireEvent.click(within(rows()[0]).getByTitle('删除账号'));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: '确认' }));
    await waitFor(() => expect(screen.getByTestId('account-empty').textContent).toBe('暂无账号暂无已添加的账号'));
    // The records stay behind.
    expect(await w.store.records.getGachaRecords('1:777')).toHaveLength(1);
  });

  it('keeps the confirmation open with the reason when the deletion fails; a new confirmation starts clean', async () => {
    await openPage(async ({ store }) => {
      await store.accounts.saveAccount(account('1:777', 1, []));
    });
    await waitFor(() => expect(rows()).toHaveLength(1));
    w.store.sql.fault = (query) => (query.startsWith('DELETE FROM accounts') ? 'database is locked' : undefined);
    fireEvent.click(within(rows()[0]).getByTitle('删除账号'));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: '确认' }));
    await waitFor(() => expect(screen.getByTestId('account-remove-error').textContent).toBe('账号未删除：数据库正被其他程序锁定'));
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(rows()).toHaveLength(1);

    // Confirming again once the database is free removes it.
    w.store.sql.fault = null;
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: '确认' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await waitFor(() => expect(screen.getByTestId('account-empty')).toBeTruthy());

    await w.store.accounts.saveAccount(account('1:555', 2, []));
    await waitFor(() => expect(rows()).toHaveLength(1));
    w.store.sql.fault = () => 'attempt to write a readonly database';
    fireEvent.click(within(rows()[0]).getByTitle('删除账号'));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: '确认' }));
    await waitFor(() => expect(screen.queryByTestId('account-remove-error')).toBeTruthy());
    fireEvent.click(within(screen.getByRole('dialog')).getByText('取消'));
    fireEvent.click(within(rows()[0]).getByTitle('删除账号'));
    expect(screen.queryByTestId('account-remove-error')).toBeNull();
  });
});
