// The import against the real store (SQLite behind a fake host) and the fake operator answering
// through the host's HTTP route, with fake timers for the pauses.
import endpoints from '@config/endpoints';
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { create, makeCharRecords, type Fault, type FakeOperator } from '../../../tests/e2e/fake-operator/server.mjs';
import { openFreshStore, type FreshStore } from '../../store/testing/freshStore';
import type { GameAccount } from '../../store/types';
import type { GachaSyncProgress } from './useGachaSync';

const hostHttp = vi.hoisted(() => ({ fetch: null as null | ((input: string, init?: object) => Promise<Response>) }));
vi.mock('../../host/http', () => ({ fetch: (input: string, init?: object) => hostHttp.fetch!(input, init) }));

const UID = '1:777';
const HG_UID = '10001';
const account: GameAccount = {
  uid: UID,
  hgUid: HG_UID,
  provider: 'hypergryph',
  channelName: '官服 · 天枢',
  roles: [{ serverId: '1', roleId: '777', serverName: '天枢', nickName: '管理员', level: 42 }],
  addedAt: 1,
};
// The fake's account 10001 holds 12 special, 7 standard, 0 beginner and 9 weapon pulls on server 1.
const ALL = { char: 19, weapon: 9 };

let store: FreshStore;
let fake: FakeOperator;
let lock: typeof import('./interactionLock');
let seen: GachaSyncProgress[];
let hook: { current: ReturnType<typeof import('./useGachaSync').useGachaSync> };

async function setup(options: { accounts?: GameAccount[]; token?: boolean } = {}) {
  store = await openFreshStore();
  fake = create({ pageSize: 5 });
  hostHttp.fetch = fake.fetcher(endpoints);
  for (const a of options.accounts ?? [account]) await store.accounts.saveAccount(a);
  if (options.token !== false) await store.tokens.saveAppToken('hypergryph', fake.issueAppToken('hypergryph', HG_UID));
  fake.clearLog();
  lock = await import('./interactionLock');
  const { useGachaSync } = await import('./useGachaSync');
  seen = [];
  hook = renderHook(() => {
    const sync = useGachaSync();
    if (seen.at(-1) !== sync.progress) seen.push(sync.progress);
    return sync;
  }).result;
}

/** Runs one import to its end with the pauses elapsing; resolves to its result or its error. */
async function sync(uid = UID, during?: () => Promise<void> | void): Promise<{ value?: number; error?: unknown }> {
  const out: { value?: number; error?: unknown } = {};
  let run!: Promise<void>;
  act(() => {
    run = hook.current.syncRecords(uid).then(
      (v) => void (out.value = v),
      (e: unknown) => void (out.error = e),
    );
  });
  let settled = false;
  void run.finally(() => (settled = true));
  await during?.();
  // Small steps, so that the page renders each state it would see.
  while (!settled) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(25);
    });
  }
  return out;
}

const rows = (table: 'gacha_records' | 'weapon_records') =>
  store.sql.db.prepare(`SELECT seq_id, typeof(seq_id) AS t FROM ${table} ORDER BY seq_id`).all() as { seq_id: string; t: string }[];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  store?.sql.uninstall();
  vi.useRealTimers();
});

describe('an import', () => {
  it('stores every pull on the first run and none on the second, under the lock', async () => {
    await setup();
    const lockStates: unknown[] = [];
    lock.subscribeInteractionLock(() => lockStates.push(lock.getInteractionLock()));
    // Answers that take a moment, so that the states between them are rendered.
    fake.fault('u8Token', { kind: 'slow', delayMs: 100 }, { times: 1 });
    fake.fault('charRecords', { kind: 'slow', delayMs: 100 }, { times: 1 });

    expect(await sync()).toEqual({ value: ALL.char + ALL.weapon });
    expect(rows('gacha_records')).toHaveLength(ALL.char);
    expect(rows('weapon_records').every((r) => r.t === 'text')).toBe(true);

    expect(lockStates[0]).toMatchObject({
      locked: true,
      titleKey: 'sync.lockTitle',
      title: '正在同步抽卡记录',
      cancelLabelKey: 'sync.cancelSync',
      cancelLabel: '取消同步',
      cancelling: false,
      onCancel: expect.any(Function),
    });
    expect(lock.getInteractionLock()).toEqual({ locked: false });

    // Progress as the page sees it: per pool, restarting with each pool; the weapons are pool 4.
    const fetching = (category: string, poolType: string | undefined, poolIndex: number, n: number) => ({
      status: 'fetching_records',
      category,
      ...(poolType ? { poolType, charRecordsFetched: category === 'character' ? n : 0, weaponRecordsFetched: category === 'weapon' ? n : 0 } : {}),
      poolIndex,
      totalPools: 4,
      recordsFetched: n,
    });
    expect(seen).toEqual([
      { status: 'idle' },
      { status: 'authenticating' },
      fetching('character', undefined, 0, 0),
      fetching('character', 'E_CharacterGachaPoolType_Special', 1, 5),
      fetching('character', 'E_CharacterGachaPoolType_Special', 1, 10),
      fetching('character', 'E_CharacterGachaPoolType_Special', 1, 12),
      fetching('character', 'E_CharacterGachaPoolType_Standard', 2, 5),
      fetching('character', 'E_CharacterGachaPoolType_Standard', 2, 7),
      fetching('character', 'E_CharacterGachaPoolType_Beginner', 3, 0),
      fetching('weapon', 'E_WeaponGachaPoolType_All', 4, 5),
      // The last page and the store follow at once: the next render is the outcome.
      { status: 'done', charRecordsFetched: ALL.char, weaponRecordsFetched: ALL.weapon, recordsFetched: 28 },
    ]);

    const first = fake.requests().map((r) => r.endpoint);
    expect(first[0]).toBe('u8Token');
    expect(fake.requests('u8Token')[0].body).toMatch(new RegExp(`^\\{"uid":"${HG_UID}","token":"app-hypergryph-`));
    expect(fake.requests('charRecords').every((r) => r.search.includes('lang=zh-cn') && r.search.includes('server_id=1'))).toBe(true);

    act(() => hook.current.reset());
    expect(hook.current.progress).toEqual({ status: 'idle' });
    fake.clearLog();
    expect(await sync()).toEqual({ value: 0 });
    expect(hook.current.progress).toEqual({ status: 'done', charRecordsFetched: 0, weaponRecordsFetched: 0, recordsFetched: 0 });
    // Each pool that holds stored pulls stops at its first page; the empty beginner pool too.
    expect(fake.requests().map((r) => r.endpoint)).toEqual(['u8Token', 'charRecords', 'charRecords', 'charRecords', 'weaponRecords']);
  });

  it('keeps sequence ids as text and stops at one sent as a number', async () => {
    await setup();
    const item = { ...makeCharRecords('E_CharacterGachaPoolType_Special', 1)[0], seqId: 123 };
    fake.fault('charRecords', { kind: 'json', body: { code: 0, msg: '', data: { list: [item], hasMore: false } } }, { times: 1 });
    await sync();
    expect(rows('gacha_records').find((r) => r.seq_id === '123')).toEqual({ seq_id: '123', t: 'text' });

    fake.fault('charRecords', { kind: 'json', body: { code: 0, msg: '', data: { list: [{ ...item, seqId: 124 }, item], hasMore: true } } }, { times: 1 });
    fake.clearLog();
    expect(await sync()).toEqual({ value: 1 });
    expect(fake.requests((r) => r.search.includes('Special'))).toHaveLength(1);
  });

  // A prefix that names a property of every object is no pool either.
  it.each(['mystery_1', 'constructor_1'])('a stored record of the unknown pool prefix of %s stops no pool', async (poolId) => {
    await setup();
    await store.records.saveGachaRecords([
      { uid: UID, recordUid: `${UID}_char_1011`, fetchedAt: 1, category: 'character', poolId, poolName: '?', charId: 'c', charName: 'c', rarity: 4, isNew: false, isFree: false, gachaTs: '1', seqId: '1011' },
    ]);
    expect(await sync()).toEqual({ value: ALL.char + ALL.weapon - 1 });
    expect(fake.requests((r) => r.search.includes('Special'))).toHaveLength(3);
  });

  it('imports an account of the global service from its hosts with its token', async () => {
    const global: GameAccount = { ...account, uid: 'gryphline@2:678', hgUid: '20001', provider: 'gryphline', roles: [{ serverId: '2', roleId: '678' }] };
    await setup({ accounts: [global] });
    await store.tokens.saveAppToken('gryphline', fake.issueAppToken('gryphline', '20001'));
    expect(await sync(global.uid)).toEqual({ value: 5 });
    expect(fake.requests().every((r) => r.provider === 'gryphline')).toBe(true);
  });
});

describe('pulls the store refuses', () => {
  const bad = (seqId: string, change: object) => ({ ...makeCharRecords('E_CharacterGachaPoolType_Special', 1, { firstSeqId: Number(seqId), lastTs: 1_770_000_000_000 })[0], ...change });

  it('are named in a done result; every other pull of every pool is stored, and the next import ends normally', async () => {
    await setup();
    fake.addRecords('hypergryph', HG_UID, '1', 'E_CharacterGachaPoolType_Special', [bad('1100', { charName: null }), bad('1099', { rarity: '6★' })]);
    expect(await sync()).toEqual({ value: ALL.char + ALL.weapon });
    const refused = [
      { poolType: 'E_CharacterGachaPoolType_Special', seqId: '1100', field: 'charName', problem: 'missing' },
      { poolType: 'E_CharacterGachaPoolType_Special', seqId: '1099', field: 'rarity', problem: 'type' },
    ];
    expect(hook.current.progress).toEqual({ status: 'done', charRecordsFetched: ALL.char, weaponRecordsFetched: ALL.weapon, recordsFetched: 28, refused });
    expect(rows('gacha_records')).toHaveLength(ALL.char);
    // Named without values or tokens.
    const warned = vi.mocked(console.warn).mock.calls.map((c) => c.join(' ')).join('\n');
    expect(warned).toContain('E_CharacterGachaPoolType_Special #1100 charName missing');
    expect(warned).not.toContain('6★');

    // The refused pulls are newer than every stored one: fetched again, refused again, nothing new.
    act(() => hook.current.reset());
    expect(await sync()).toEqual({ value: 0 });
    expect(hook.current.progress).toEqual({ status: 'done', charRecordsFetched: 0, weaponRecordsFetched: 0, recordsFetched: 0, refused });
  });
});

describe('checks before any request', () => {
  it.each([
    ['no app token for the provider', { token: false }, UID, '未登录该平台，请先在账号管理中添加对应平台 Token'],
    ['an account that does not exist', {}, '9:999', '该账号缺少 hgUid 信息，请重新绑定 Token 以补全账号'],
    ['an account without operator uid', { accounts: [{ ...account, hgUid: undefined }] }, UID, '该账号缺少 hgUid 信息，请重新绑定 Token 以补全账号'],
    ['an account without server id', { accounts: [{ ...account, uid: HG_UID, roles: [] }] }, HG_UID, '该账号缺少 serverId 信息，请重新绑定 Token 以补全账号'],
  ])('%s', async (_name, options, uid, text) => {
    await setup(options as Parameters<typeof setup>[0]);
    const { error } = await sync(uid);
    expect((error as Error).message).toBe(text);
    expect(hook.current.progress).toEqual({ status: 'error', error: text });
    expect(seen.map((p) => p.status)).toEqual(['idle', 'error']);
    expect(fake.requests()).toEqual([]);
    expect(lock.getInteractionLock()).toEqual({ locked: false });
  });
});

describe('failures', () => {
  const refused = 'url not allowed on the configured scope: https://record-webview.mainland-operator.invalid/api/record/char';
  it.each<[string, 'u8Token' | 'charRecords' | 'weaponRecords' | null, Fault | null, string]>([
    ['risk control on 404', 'u8Token', { kind: 'riskControl', status: 404 }, '官方接口请求过于频繁，已触发风控/请求超限。请稍后再试，并避免短时间内多次同步拉取数据，否则可能持续被限制。'],
    ['risk control on 200', 'u8Token', { kind: 'riskControl', status: 200 }, '官方接口请求过于频繁，已触发风控/请求超限。请稍后再试，并避免短时间内多次同步拉取数据，否则可能持续被限制。'],
    ['record token 401', 'u8Token', { kind: 'status', status: 401 }, '账号凭证已失效，请重新添加 Token 后再同步'],
    ['record token 403', 'u8Token', { kind: 'status', status: 403 }, '账号凭证已失效，请重新添加 Token 后再同步'],
    ['record token 500', 'u8Token', { kind: 'status', status: 500 }, '获取同步凭证失败（HTTP 500），请稍后再试'],
    ['record token not JSON', 'u8Token', { kind: 'notJson' }, 'fetchU8TokenByUid: invalid JSON response'],
    ['record page 500', 'weaponRecords', { kind: 'status', status: 500 }, 'fetchWeaponPoolRecords failed'],
    ['record page api code', 'charRecords', { kind: 'apiCode', code: 10005, msg: '请求过于频繁' }, 'fetchCharPoolRecords: api error code=10005 msg=请求过于频繁'],
    ['record page promising more without a cursor', 'charRecords', { kind: 'noCursor' }, 'fetchCharPoolRecords: more pages reported without a new cursor'],
    ['dropped connection', 'weaponRecords', { kind: 'hangup' }, '网络连接失败，请检查网络设置'],
    ['address refused by the host', null, null, '网络请求被拒绝，请检查权限配置'],
  ])('%s: error text, nothing stored, lock released', async (_name, endpoint, fault, text) => {
    await setup();
    if (endpoint && fault) fake.fault(endpoint, fault);
    else {
      const real = hostHttp.fetch!;
      hostHttp.fetch = (input, init) => (input.includes('/api/record/char') ? Promise.reject(`${refused}?token=x`) : real(input, init));
    }
    const { error } = await sync();
    expect(error).toBeDefined();
    expect(hook.current.progress).toEqual({ status: 'error', error: text });
    expect(rows('gacha_records')).toEqual([]);
    expect(rows('weapon_records')).toEqual([]);
    expect(lock.getInteractionLock()).toEqual({ locked: false });
  });

  it('a record-token refusal with the token of another account of the service says so', async () => {
    await setup({ token: false });
    // The service's one app token now belongs to a second operator account, added later.
    fake.addAccount('hypergryph', { accountToken: 'second', uid: '10002', channelName: '官服', roles: [{ serverId: '1', roleId: '888' }] });
    await store.tokens.saveAppToken('hypergryph', fake.issueAppToken('hypergryph', '10002'));
    await sync();
    expect(hook.current.progress).toEqual({
      status: 'error',
      error: '已保存的 Token 属于本服务的另一个账号，无法同步此账号。在账号管理中重新添加此账号即可同步，但这会替换已保存的 Token。',
      problem: { kind: 'tokenOfOtherAccount' },
    });
    expect(fake.requests().map((r) => `${r.endpoint} ${r.status}`)).toEqual(['u8Token 403', 'bindingList 200']);

    // An expired token cannot list its bindings: the credential text stands.
    fake.expireTokens('hypergryph');
    act(() => hook.current.reset());
    fake.clearLog();
    await sync();
    expect(hook.current.progress).toEqual({ status: 'error', error: '账号凭证已失效，请重新添加 Token 后再同步' });
    expect(fake.requests().map((r) => `${r.endpoint} ${r.status}`)).toEqual(['u8Token 401', 'bindingList 401']);
  });

  it('logs the failure without tokens', async () => {
    await setup();
    fake.fault('charRecords', { kind: 'hangup' });
    await sync();
    const lines = vi.mocked(console.error).mock.calls.map((c) => c.map(String).join(' '));
    expect(lines.some((l) => l.startsWith('[useGachaSync] Sync error:'))).toBe(true);
    const tokens = [...fake.issuedAppTokens('hypergryph'), ...fake.issuedU8Tokens('hypergryph')];
    expect(tokens.length).toBeGreaterThan(1);
    for (const t of tokens) expect(lines.join('\n')).not.toContain(t);
  });

  it('a store failure part-way ends in error with the counts, even after a late cancel; rows stored before it stay', async () => {
    await setup();
    store.sql.fault = (query) => {
      if (!query.includes('INTO weapon_records')) return undefined;
      (lock.getInteractionLock() as { onCancel?: () => void }).onCancel?.();
      return 'disk I/O error';
    };
    const { error } = await sync();
    expect(error).toBeDefined();
    expect(hook.current.progress).toEqual({
      status: 'error',
      // The storage reason in the user's words; SQLite's own text stays in the problem.
      error: `同步未完成：${ALL.weapon} 条记录未能保存（读写数据库时发生磁盘错误）。本次已保存 ${ALL.char} 条新记录，下次同步会重新获取其余记录。`,
      problem: { kind: 'storeFailed', stored: ALL.char, unstored: ALL.weapon, reason: 'disk I/O error' },
    });
    expect(rows('gacha_records')).toHaveLength(ALL.char);
    expect(rows('weapon_records')).toEqual([]);
  });

  it('a store failure in one pool stops that pool at the failure and keeps the later pools, and the next import fills the gap', async () => {
    await setup();
    // The third-oldest Special pull (seq 1002) meets a full disk.
    store.sql.fault = (query, values) => (query.includes('INTO gacha_records') && values[10] === '1002' ? 'database or disk is full' : undefined);
    await sync();
    expect(hook.current.progress).toMatchObject({ status: 'error', problem: { kind: 'storeFailed', stored: 2 + 7 + ALL.weapon, unstored: 10 } });
    expect(hook.current.progress.error).toContain('（磁盘已满）');
    expect(rows('gacha_records').map((r) => r.seq_id)).toEqual(['1000', '1001', '2000', '2001', '2002', '2003', '2004', '2005', '2006']);
    expect(rows('weapon_records')).toHaveLength(ALL.weapon);

    store.sql.fault = null;
    act(() => hook.current.reset());
    expect(await sync()).toEqual({ value: 10 });
    expect(rows('gacha_records')).toHaveLength(ALL.char);
  });

  it('a malformed page ends the import naming the pool and the field; nothing is stored', async () => {
    await setup();
    fake.fault('charRecords', { kind: 'json', body: { code: 0, msg: '', data: { list: { 0: {} }, hasMore: false } } }, { poolType: 'E_CharacterGachaPoolType_Standard' });
    await sync();
    expect(hook.current.progress).toEqual({
      status: 'error',
      error: '官方接口返回的干员常驻池记录格式异常（data.list 不符合接口约定），本次未保存任何记录。',
      problem: { kind: 'malformedPage', poolType: 'E_CharacterGachaPoolType_Standard', field: 'data.list' },
    });
    expect(rows('gacha_records')).toEqual([]);
  });
});

describe('cancel and overlap', () => {
  it('a cancel during a pause ends at once: cancelled, nothing stored, lock released', async () => {
    await setup();
    const cancelling: unknown[] = [];
    lock.subscribeInteractionLock(() => cancelling.push((lock.getInteractionLock() as { cancelling?: boolean }).cancelling));
    const out = await sync(UID, async () => {
      await act(async () => {
        await vi.advanceTimersByTimeAsync(500);
      });
      expect(fake.requests('charRecords')).toHaveLength(1);
      act(() => hook.current.cancelSync());
    });
    expect((out.error as Error).name).toBe('AbortError');
    expect(hook.current.progress).toEqual({ status: 'cancelled' });
    expect(fake.requests('charRecords')).toHaveLength(1);
    expect(rows('gacha_records')).toEqual([]);
    expect(cancelling).toEqual([false, true, undefined]);
    expect(lock.getInteractionLock()).toEqual({ locked: false });
    // Nothing runs any more: a later cancel does nothing.
    act(() => hook.current.cancelSync());
    expect(hook.current.progress).toEqual({ status: 'cancelled' });
  });

  it("the lock's cancel ends a waiting record-token request once it answers", async () => {
    await setup();
    fake.fault('u8Token', { kind: 'slow', delayMs: 5000 });
    const out = await sync(UID, async () => {
      await act(async () => {
        await vi.advanceTimersByTimeAsync(100);
      });
      const l = lock.getInteractionLock();
      act(() => (l as { onCancel: () => void }).onCancel());
    });
    expect(hook.current.progress).toEqual({ status: 'cancelled' });
    expect((out.error as Error).name).toBe('AbortError');
    expect(fake.requests().map((r) => r.endpoint)).toEqual(['u8Token']);
  });

  it('a cancel once storing has begun is not honoured, and no second import starts meanwhile', async () => {
    await setup();
    let second: Promise<number> | undefined;
    store.sql.fault = (query) => {
      if (query.startsWith('INSERT') && !second) {
        (lock.getInteractionLock() as { onCancel: () => void }).onCancel();
        second = hook.current.syncRecords(UID);
      }
      return undefined;
    };
    const out = await sync();
    expect(out).toEqual({ value: ALL.char + ALL.weapon });
    expect(await second).toBe(0);
    expect(hook.current.progress.status).toBe('done');
    expect(fake.requests('u8Token')).toHaveLength(1);
  });

  it('a second call while one runs resolves to 0 and sends nothing', async () => {
    await setup();
    const out = await sync(UID, async () => {
      await act(async () => {
        await vi.advanceTimersByTimeAsync(100);
      });
      expect(await hook.current.syncRecords(UID)).toBe(0);
    });
    expect(out.value).toBe(ALL.char + ALL.weapon);
    expect(fake.requests('u8Token')).toHaveLength(1);
  });
});
