import endpoints from '@config/endpoints';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  CHARACTER_POOL_TYPES,
  HttpError,
  MalformedPageError,
  VaskmoorRiskControlError,
  abortableSleep,
  fetchAllGachaRecords,
  fetchBindingList,
  fetchCharPoolAllPages,
  fetchCharPoolRecords,
  fetchU8TokenByUid,
  fetchWeaponPoolAllPages,
  fetchWeaponPoolRecords,
  grantAppToken,
  randomDelayMs,
} from './index';
vi.mock('../../host/http', () => ({ fetch: vi.fn() }));
import { charItems, fakeFetcher, pagedAnswer, weaponItems, type FakeAnswer } from './testing';

const ok = (data: unknown): FakeAnswer => ({ body: { status: 0, code: 0, msg: '', data } });
const page = (list: unknown[], hasMore: boolean): FakeAnswer => ({ body: { code: 0, msg: '', data: { list, hasMore } } });

/** Settles a promise while fake timers run, keeping its rejection observable. */
async function settle<T>(p: Promise<T>): Promise<{ value?: T; error?: unknown }> {
  const out: { value?: T; error?: unknown } = {};
  const done = p.then(
    (v) => void (out.value = v),
    (e) => void (out.error = e),
  );
  await vi.runAllTimersAsync();
  await done;
  return out;
}

describe('request shapes', () => {
  const mainland = endpoints.operator.hypergryph;
  const global = endpoints.operator.gryphline;

  it('sends each call with its method, address, query order, headers and body', async () => {
    const { fetcher, calls } = fakeFetcher((url) => (url.pathname.startsWith('/api/record') ? page([], false) : ok({ token: 'T', list: [] })));
    await grantAppToken('acc tok&=', { fetcher });
    await fetchBindingList('app tok', { fetcher });
    await fetchU8TokenByUid('hg1', 'app tok', { fetcher, provider: 'gryphline' });
    await fetchCharPoolRecords({ u8Token: 'u8/+', poolType: CHARACTER_POOL_TYPES[1], seqId: '42' }, { fetcher, serverId: '2' });
    await fetchWeaponPoolRecords({ u8Token: 'u8', seqId: '' }, { fetcher, provider: 'gryphline' });

    const seen = calls.map((c) => [c.init.method, c.url.href, c.init.headers, c.init.body]);
    const ua = { 'User-Agent': expect.stringContaining('Chrome/125.0.6422.112') };
    const json = { ...ua, 'Content-Type': 'application/json' };
    expect(seen).toEqual([
      ['POST', `${mainland.hosts.accountService}/user/oauth2/v2/grant`, json, `{"type":1,"appCode":"${mainland.appCode}","token":"acc tok&="}`],
      ['GET', `${mainland.hosts.bindingService}/account/binding/v1/binding_list?token=app+tok&appCode=vaskmoor`, ua, undefined],
      ['POST', `${global.hosts.bindingService}/account/binding/v1/u8_token_by_uid`, json, '{"uid":"hg1","token":"app tok"}'],
      [
        'GET',
        `${mainland.hosts.recordWebview}/api/record/char?lang=zh-cn&token=u8%2F%2B&server_id=2&pool_type=E_CharacterGachaPoolType_Standard&seq_id=42`,
        ua,
        undefined,
      ],
      // An empty cursor is no cursor.
      ['GET', `${global.hosts.recordWebview}/api/record/weapon?lang=zh-cn&token=u8&server_id=1`, ua, undefined],
    ]);
  });

  it('hands the cancel signal to the fetcher and keeps the item fields as received', async () => {
    const item = { seqId: '7', poolId: 'special_1_0_1', gachaTs: '1700000000', extra: { a: 1 } };
    const { fetcher, calls } = fakeFetcher(() => page([item], true));
    const signal = new AbortController().signal;
    const got = await fetchCharPoolRecords({ u8Token: 'u', poolType: CHARACTER_POOL_TYPES[0] }, { fetcher, signal });
    expect(calls[0].init.signal).toBe(signal);
    expect(got).toEqual({ list: [item], hasMore: true, nextSeqId: '7' });
  });

  it('turns a sequence id sent as a number into text', async () => {
    const { fetcher } = fakeFetcher(() => page([{ seqId: 9, poolId: 'x' }, { seqId: 8 }], true));
    const got = await fetchWeaponPoolRecords({ u8Token: 'u' }, { fetcher });
    expect(got.list.map((i) => i.seqId)).toEqual(['9', '8']);
    expect(got).toMatchObject({ hasMore: true, nextSeqId: '8' });
  });

  it.each([
    [true, true],
    [false, false],
    [1, true],
    [-2.5, true],
    [0, false],
    [null, false],
    [undefined, false],
  ])('reads hasMore %j as its truth value, %j', async (hasMore, want) => {
    const { fetcher } = fakeFetcher(() => page([{ seqId: '1' }], hasMore as boolean));
    expect((await fetchWeaponPoolRecords({ u8Token: 'u' }, { fetcher })).hasMore).toBe(want);
  });

  it('reads an answer without data.list as an empty page', async () => {
    const { fetcher } = fakeFetcher(() => ({ body: { code: 0, msg: '', data: {} } }));
    expect(await fetchWeaponPoolRecords({ u8Token: 'u' }, { fetcher })).toEqual({ list: [], hasMore: false, nextSeqId: undefined });
  });

  it.each([
    ['data absent', {}, 'data'],
    ['data null', { data: null }, 'data'],
    ['data a list', { data: [] }, 'data'],
    ['data a text', { data: 'none' }, 'data'],
    ['data.list an object', { data: { list: { 0: { seqId: '1' } }, hasMore: false } }, 'data.list'],
    ['data.list null', { data: { list: null, hasMore: true } }, 'data.list'],
    ['data.list a text', { data: { list: '[]' } }, 'data.list'],
    // A text would read as true whatever it says, and "false" ends no pool.
    ['hasMore "false"', { data: { list: [{ seqId: '1' }], hasMore: 'false' } }, 'data.hasMore'],
    ['hasMore "true"', { data: { list: [{ seqId: '1' }], hasMore: 'true' } }, 'data.hasMore'],
    ['hasMore ""', { data: { list: [], hasMore: '' } }, 'data.hasMore'],
    ['hasMore an object', { data: { list: [{ seqId: '1' }], hasMore: {} } }, 'data.hasMore'],
    ['hasMore a list', { data: { list: [{ seqId: '1' }], hasMore: [true] } }, 'data.hasMore'],
  ])('a page with %s is malformed, naming the field and the pool', async (_name, rest, field) => {
    const { fetcher } = fakeFetcher(() => ({ body: { code: 0, msg: '', ...rest } }));
    const err = await fetchCharPoolRecords({ u8Token: 'u', poolType: CHARACTER_POOL_TYPES[1] }, { fetcher }).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(MalformedPageError);
    expect(err).toMatchObject({ field, poolType: CHARACTER_POOL_TYPES[1] });
    expect((err as Error).message).toMatch(new RegExp(`^fetchCharPoolRecords: malformed answer: ${field.replace('.', '\\.')} is not`));
    const weapon = await fetchWeaponPoolRecords({ u8Token: 'u' }, { fetcher }).catch((e: unknown) => e);
    expect(weapon).toMatchObject({ field, poolType: 'E_WeaponGachaPoolType_All' });
  });
});

describe('answers that fail', () => {
  const risk = 'fetchU8TokenByUid: risk control / rate limited';
  const cases: [string, () => Promise<unknown>, FakeAnswer, { kind: unknown; message: string; status?: number }][] = [
    ['grant 401', () => grantAppToken('a', opts()), { status: 401, text: 'no' }, { kind: HttpError, message: 'grantAppToken failed', status: 401 }],
    ['grant without token', () => grantAppToken('a', opts()), ok({ token: '' }), { kind: Error, message: 'grantAppToken: missing app token in response' }],
    ['grant not JSON', () => grantAppToken('a', opts()), { text: '<html>' }, { kind: SyntaxError, message: expect.any(String) as unknown as string }],
    ['binding list 502', () => fetchBindingList('t', opts()), { status: 502, text: '' }, { kind: HttpError, message: 'fetchBindingList failed', status: 502 }],
    ['u8 404 risk body', () => fetchU8TokenByUid('h', 't', opts()), { status: 404, text: '404 page not found' }, { kind: VaskmoorRiskControlError, message: risk, status: 404 }],
    ['u8 404 other body', () => fetchU8TokenByUid('h', 't', opts()), { status: 404, text: 'not here' }, { kind: HttpError, message: 'fetchU8TokenByUid failed', status: 404 }],
    ['u8 500 risk body', () => fetchU8TokenByUid('h', 't', opts()), { status: 500, text: '404 page not found' }, { kind: HttpError, message: 'fetchU8TokenByUid failed', status: 500 }],
    ['u8 200 risk body in capitals', () => fetchU8TokenByUid('h', 't', opts()), { text: '  \n404 PAGE NOT FOUND \t' }, { kind: VaskmoorRiskControlError, message: risk, status: 200 }],
    ['u8 200 not JSON', () => fetchU8TokenByUid('h', 't', opts()), { text: '{"data":{"token":"SECRET' }, { kind: Error, message: 'fetchU8TokenByUid: invalid JSON response' }],
    ['u8 without token', () => fetchU8TokenByUid('h', 't', opts()), { body: { status: 0, data: {} } }, { kind: Error, message: 'fetchU8TokenByUid: missing u8 token in response' }],
    ['record 500', () => fetchCharPoolRecords({ u8Token: 'u', poolType: 'p' }, opts()), { status: 500, text: '' }, { kind: HttpError, message: 'fetchCharPoolRecords failed', status: 500 }],
    ['record code absent', () => fetchCharPoolRecords({ u8Token: 'u', poolType: 'p' }, opts()), { body: { data: { list: [] } } }, { kind: Error, message: 'fetchCharPoolRecords: api error code=undefined msg=undefined' }],
    ['record code "0" as text', () => fetchWeaponPoolRecords({ u8Token: 'u' }, opts()), { body: { code: '0', msg: 'hm' } }, { kind: Error, message: 'fetchWeaponPoolRecords: api error code=0 msg=hm' }],
    ['record code 3', () => fetchWeaponPoolRecords({ u8Token: 'u' }, opts()), { body: { code: 3, msg: 'token invalid' } }, { kind: Error, message: 'fetchWeaponPoolRecords: api error code=3 msg=token invalid' }],
  ];
  let answer: FakeAnswer;
  const opts = () => ({ fetcher: fakeFetcher(() => answer).fetcher });

  it.each(cases)('%s', async (_name, call, given, want) => {
    answer = given;
    const err = (await call().catch((e: unknown) => e)) as Error & { status?: number; url?: string; responseText?: string };
    expect(err).toBeInstanceOf(want.kind as typeof Error);
    expect(err.message).toEqual(want.message);
    if (want.status !== undefined) expect(err.status).toBe(want.status);
    if (err instanceof VaskmoorRiskControlError) expect(err.responseText).toBe('text' in given ? given.text : '');
    if (err.url !== undefined) expect(err.url).not.toContain('?');
  });

  it('keeps tokens out of every error text', async () => {
    const secret = 'S3CRET';
    const failures: ((url: URL) => FakeAnswer | Promise<FakeAnswer>)[] = [
      () => ({ status: 403, text: '' }),
      (url) => Promise.reject(new TypeError(`connection reset for url (${url.href})`)),
      () => ({ body: { code: 1, msg: `see https://x.invalid/p?token=${secret}` } }),
      () => ({ text: `{"data":{"token":"${secret}", oops` }),
      () => ({ text: `<p>${secret}</p>` }),
    ];
    for (const failure of failures) {
      const { fetcher } = fakeFetcher(failure);
      const err = (await fetchCharPoolRecords({ u8Token: secret, poolType: 'p' }, { fetcher }).catch((e: unknown) => e)) as Error & { url?: string };
      expect(`${err.message} ${err.url ?? ''}`).not.toContain(secret);
    }
    // A body that fails while being read.
    const fetcher = async (input: string) => ({
      status: 200,
      ok: true,
      json: async () => null,
      text: async () => Promise.reject(new Error(`body stream broke: ${input}`)),
    });
    const err = (await fetchWeaponPoolRecords({ u8Token: secret }, { fetcher }).catch((e: unknown) => e)) as Error;
    expect(err.message).toMatch(/^body stream broke: http.*\/api\/record\/weapon$/);
  });
});

describe('pager', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(0);
  });
  afterEach(() => vi.useRealTimers());

  const pool = charItems('special_1_0_1', [10, 9, 8, 7, 6, 5, 4]);

  it.each([
    // known ids, expected seqIds, progress calls, requests
    ['no known ids: reads to the last page', undefined, ['10', '9', '8', '7', '6', '5', '4'], [[3, false], [6, false], [7, false]], 3],
    ['empty set counts as none', new Set<string>(), ['10', '9', '8', '7', '6', '5', '4'], [[3, false], [6, false], [7, false]], 3],
    ['known first item: nothing new, one call', new Set(['10']), [], [[0, true]], 1],
    ['known id mid-page: keeps those before it, no further page', new Set(['5', '99']), ['10', '9', '8', '7', '6'], [[3, false], [5, true]], 2],
    ['compares as text', new Set(['8']), ['10', '9'], [[2, true]], 1],
  ])('%s', async (_name, existingSeqIds, want, progress, requests) => {
    const { fetcher, calls } = fakeFetcher((url) => pagedAnswer(pool, url, 3));
    const onProgress = vi.fn();
    const { value } = await settle(fetchCharPoolAllPages('u8', CHARACTER_POOL_TYPES[0], { fetcher, existingSeqIds, onProgress }));
    expect(value!.map((i) => i.seqId)).toEqual(want);
    expect(onProgress.mock.calls).toEqual(progress);
    expect(calls).toHaveLength(requests);
    expect(calls.map((c) => c.url.searchParams.get('seq_id'))).toEqual([null, '8', '5'].slice(0, requests));
  });

  it('ends at an empty page without a progress call', async () => {
    const { fetcher, calls } = fakeFetcher(() => page([], true));
    const onProgress = vi.fn();
    const { value } = await settle(fetchWeaponPoolAllPages('u8', { fetcher, onProgress }));
    expect(value).toEqual([]);
    expect(onProgress).not.toHaveBeenCalled();
    expect(calls).toHaveLength(1);
  });

  it('pauses a random 800–1500 ms between pages, none before the first or after the last', async () => {
    for (const [r, pause] of [
      [0, 800],
      [0.999999, 1500],
    ]) {
      vi.spyOn(Math, 'random').mockReturnValue(r);
      const start = Date.now();
      const { fetcher, calls } = fakeFetcher((url) => pagedAnswer(pool, url, 3));
      await settle(fetchCharPoolAllPages('u8', 'p', { fetcher }));
      expect(calls.map((c) => c.at - start)).toEqual([0, pause, 2 * pause]);
      expect(Date.now() - start).toBe(2 * pause);
    }
  });

  it('takes a page of 200,000 items whole, and items that are no objects pass to the caller', async () => {
    const big = Array.from({ length: 200_000 }, (_, i) => ({ seqId: String(300_000 - i) }));
    const { fetcher } = fakeFetcher(() => page([...big, null], false));
    const { value, error } = await settle(fetchCharPoolAllPages('u8', 'p', { fetcher }));
    expect(error).toBeUndefined();
    expect(value).toHaveLength(200_001);
    expect(value![199_999]).toEqual({ seqId: '100001' });
    expect(value![200_000]).toBeNull();
    // The same page with a known id near its end: the items before it, one by one.
    const { value: before } = await settle(fetchCharPoolAllPages('u8', 'p', { fetcher, existingSeqIds: new Set(['100001']) }));
    expect(before).toHaveLength(199_999);
  });

  it('a stored seq_id stops at the item even when the operator sends it as a number', async () => {
    const { fetcher } = fakeFetcher(() => page([{ seqId: 124 }, { seqId: 123 }, { seqId: 122 }], true));
    const { value } = await settle(fetchCharPoolAllPages('u8', 'p', { fetcher, existingSeqIds: new Set(['123']) }));
    expect(value).toEqual([{ seqId: '124' }]);
  });

  it.each([
    ['no cursor: last item without seqId', (n: number) => page([{ seqId: String(100 - n) }, { poolId: 'x' }], true), 1],
    ['no cursor: empty seqId', () => page([{ seqId: '' }], true), 1],
    ['the same cursor again', () => page([{ seqId: '5' }], true), 2],
    ['a cursor seen before', (n: number) => page([{ seqId: String(5 + (n % 2)) }], true), 3],
  ])('ends the pool with an error when more pages are promised with %s', async (_name, answer, requests) => {
    let n = 0;
    const { fetcher, calls } = fakeFetcher(() => answer(n++));
    const { error } = await settle(fetchCharPoolAllPages('u8', 'p', { fetcher }));
    expect((error as Error).message).toBe('fetchCharPoolRecords: more pages reported without a new cursor');
    expect(calls).toHaveLength(requests);
  });
});

describe('full import driver', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(0);
  });
  afterEach(() => vi.useRealTimers());

  const pools = {
    E_CharacterGachaPoolType_Special: charItems('special_1_0_1', [30, 29, 28, 27]),
    E_CharacterGachaPoolType_Standard: charItems('standard', [20, 19]),
    E_CharacterGachaPoolType_Beginner: charItems('beginner', []),
  };
  const weapons = weaponItems('weponbox_1_0_1', [50, 49, 48, 47]);
  const answer = (url: URL) =>
    url.pathname === '/api/record/weapon' ? pagedAnswer(weapons, url, 2) : pagedAnswer(pools[url.searchParams.get('pool_type') as keyof typeof pools], url, 2);

  it('walks the three character pools, then the weapons, with the fixed rhythm and progress', async () => {
    vi.spyOn(Math, 'random').mockReturnValue(0);
    const { fetcher, calls } = fakeFetcher(answer);
    const onProgress = vi.fn();
    const { value } = await settle(fetchAllGachaRecords('u8', { fetcher, onProgress, serverId: '3', provider: 'gryphline' }));

    expect(calls.map((c) => [c.at, c.url.pathname, c.url.searchParams.get('pool_type'), c.url.searchParams.get('seq_id')])).toEqual([
      [0, '/api/record/char', 'E_CharacterGachaPoolType_Special', null],
      [800, '/api/record/char', 'E_CharacterGachaPoolType_Special', '29'],
      [800 + 1500, '/api/record/char', 'E_CharacterGachaPoolType_Standard', null],
      [2300 + 1500, '/api/record/char', 'E_CharacterGachaPoolType_Beginner', null],
      [3800 + 2000, '/api/record/weapon', null, null],
      [5800 + 800, '/api/record/weapon', null, '49'],
    ]);
    expect(calls.every((c) => c.url.origin === endpoints.operator.gryphline.hosts.recordWebview && c.url.searchParams.get('server_id') === '3')).toBe(true);
    expect(calls.every((c) => c.url.searchParams.get('lang') === 'zh-cn')).toBe(true);
    expect(onProgress.mock.calls).toEqual([
      ['character', 'E_CharacterGachaPoolType_Special', 1, 3, 2],
      ['character', 'E_CharacterGachaPoolType_Special', 1, 3, 4],
      ['character', 'E_CharacterGachaPoolType_Special', 1, 3, 4],
      ['character', 'E_CharacterGachaPoolType_Standard', 2, 3, 2],
      ['character', 'E_CharacterGachaPoolType_Standard', 2, 3, 2],
      ['character', 'E_CharacterGachaPoolType_Beginner', 3, 3, 0],
      ['weapon', 'E_WeaponGachaPoolType_All', 1, 1, 2],
      ['weapon', 'E_WeaponGachaPoolType_All', 1, 1, 4],
      ['weapon', 'E_WeaponGachaPoolType_All', 1, 1, 4],
    ]);
    expect(Object.keys(value!.character)).toEqual([...CHARACTER_POOL_TYPES]);
    expect(value!.character.E_CharacterGachaPoolType_Special.map((i) => i.seqId)).toEqual(['30', '29', '28', '27']);
    expect(value!.weapon.E_WeaponGachaPoolType_All).toHaveLength(4);
  });

  it('pauses at most 2500 ms between pools; 2000 ms before weapons stays fixed', async () => {
    vi.spyOn(Math, 'random').mockReturnValue(0.999999);
    const { fetcher, calls } = fakeFetcher(answer);
    await settle(fetchAllGachaRecords('u8', { fetcher }));
    expect(calls.map((c) => c.at)).toEqual([0, 1500, 4000, 6500, 8500, 10000]);
  });

  it('keeps character and weapon known ids apart and merges every weapon set', async () => {
    const { fetcher } = fakeFetcher(answer);
    const { value } = await settle(
      fetchAllGachaRecords('u8', {
        fetcher,
        existingCharSeqIdsByPool: { E_CharacterGachaPoolType_Standard: new Set(['19']), E_CharacterGachaPoolType_Special: new Set(['48']) },
        existingWeaponSeqIdsByPool: { a: new Set(['30']), b: new Set(['48']) },
      }),
    );
    expect(value!.character.E_CharacterGachaPoolType_Special).toHaveLength(4);
    expect(value!.character.E_CharacterGachaPoolType_Standard.map((i) => i.seqId)).toEqual(['20']);
    expect(value!.weapon.E_WeaponGachaPoolType_All.map((i) => i.seqId)).toEqual(['50', '49']);
  });

  it('a cancel during a pause ends it at once; nothing further is requested', async () => {
    const controller = new AbortController();
    const { fetcher, calls } = fakeFetcher(answer);
    const run = fetchAllGachaRecords('u8', { fetcher, signal: controller.signal });
    const out = run.catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(100);
    expect(calls).toHaveLength(1);
    controller.abort();
    await vi.advanceTimersByTimeAsync(0);
    const err = (await out) as Error;
    expect([err.name, err.message]).toEqual(['AbortError', 'Aborted']);
    expect(Date.now()).toBe(100);
    await vi.runAllTimersAsync();
    expect(calls).toHaveLength(1);
  });

  it('a cancel during a request takes effect when its answer arrives', async () => {
    const controller = new AbortController();
    let release!: () => void;
    const { fetcher, calls } = fakeFetcher((url) => new Promise<FakeAnswer>((r) => (release = () => r(answer(url)))));
    const onProgress = vi.fn();
    const out = fetchAllGachaRecords('u8', { fetcher, signal: controller.signal, onProgress }).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(0);
    controller.abort();
    release();
    expect(((await out) as Error).name).toBe('AbortError');
    await vi.runAllTimersAsync();
    expect(calls).toHaveLength(1);
    // The answer that came after the cancel is not looked at.
    expect(onProgress).not.toHaveBeenCalled();
  });

  it('an error in a later pool drops everything collected', async () => {
    const { fetcher } = fakeFetcher((url) => (url.pathname.endsWith('weapon') ? { status: 500, text: '' } : answer(url)));
    const { value, error } = await settle(fetchAllGachaRecords('u8', { fetcher }));
    expect(value).toBeUndefined();
    expect(error).toBeInstanceOf(HttpError);
    expect((error as HttpError).message).toBe('fetchWeaponPoolRecords failed');
  });
});

describe('pauses and delays', () => {
  afterEach(() => vi.useRealTimers());

  it('randomDelayMs covers both bounds', () => {
    vi.spyOn(Math, 'random').mockReturnValueOnce(0).mockReturnValueOnce(0.999999).mockReturnValueOnce(0.5);
    expect([randomDelayMs(800, 1500), randomDelayMs(800, 1500), randomDelayMs(5, 5)]).toEqual([800, 1500, 5]);
  });

  it('abortableSleep fails at once on an aborted signal, waits its time otherwise', async () => {
    vi.useFakeTimers();
    const aborted = AbortSignal.abort();
    await expect(abortableSleep(10, aborted)).rejects.toMatchObject({ name: 'AbortError', message: 'Aborted' });
    const controller = new AbortController();
    let done = false;
    const sleeping = abortableSleep(1000, controller.signal).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(999);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await sleeping;
    expect(done).toBe(true);
    // The finished sleep no longer listens: a later abort is harmless.
    controller.abort();
  });
});
