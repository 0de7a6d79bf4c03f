// @vitest-environment node
// The fake operator driven by the program's own operator client, so that both sides of the wire
// agree: paging by seq_id, tokens, and each switch producing the failure it stands for.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { CHARACTER_POOL_TYPES, makeCharRecords, start, type FakeOperator, type Provider } from './server.mjs';

const endpoints = vi.hoisted(() => ({ operator: {} as Record<string, { appCode: string; hosts: Record<string, string> }> }));
vi.mock('@config/endpoints', () => ({ default: endpoints }));
vi.mock('../../../web/host/http', () => ({ fetch: vi.fn() }));

import {
  HttpError,
  MalformedPageError,
  VaskmoorRiskControlError,
  fetchAllGachaRecords,
  fetchBindingList,
  fetchCharPoolAllPages,
  fetchU8TokenByUid,
  fetchWeaponPoolAllPages,
  grantAppToken,
  type OperatorApiOptions,
} from '../../../web/records/api';

let fake: FakeOperator;
const fast = { minDelayMs: 1, maxDelayMs: 1, poolSwitchMinDelayMs: 1, poolSwitchMaxDelayMs: 1, categorySwitchDelayMs: 1 };

beforeAll(async () => {
  fake = await start({ ports: { hypergryph: 0, gryphline: 0 }, pageSize: 5 });
  const { ENDPOINTS } = await import('./server.mjs');
  for (const p of ['hypergryph', 'gryphline'] as Provider[]) {
    const origin = fake.origin(p);
    endpoints.operator[p] = {
      appCode: ENDPOINTS.operator[p].appCode,
      hosts: Object.fromEntries(Object.keys(ENDPOINTS.operator[p].hosts).map((k) => [k, origin])),
    };
  }
});
afterAll(() => fake.stop());
afterEach(() => fake.reset());

async function signIn(provider: Provider = 'hypergryph') {
  const accountToken = provider === 'hypergryph' ? 'e2e-account-token-hypergryph' : 'e2e-account-token-gryphline';
  const opts: OperatorApiOptions = { provider };
  const appToken = await grantAppToken(accountToken, opts);
  const list = await fetchBindingList(appToken, opts);
  const binding = list.data.list.find((e) => e.appCode === 'vaskmoor')!.bindingList![0];
  const u8 = await fetchU8TokenByUid(binding.uid, appToken, opts);
  return { appToken, binding, u8, opts: { ...opts, serverId: String(binding.roles![0].serverId) } };
}

describe('a whole import', () => {
  it('signs in, then pages every pool to its end without gaps or repeats', async () => {
    const { binding, u8, opts } = await signIn();
    expect(binding).toMatchObject({ uid: '10001', roles: [{ serverId: '1', roleId: '777' }] });
    const got = await fetchAllGachaRecords(u8, { ...opts, ...fast });
    const fixture = fake.account('hypergryph', '10001').records!['1'];
    for (const t of CHARACTER_POOL_TYPES) expect(got.character[t]).toEqual(fixture.char![t]);
    expect(got.weapon.E_WeaponGachaPoolType_All).toEqual(fixture.weapon);

    const pages = fake.requests((r) => r.path.startsWith('/api/record'));
    // 12 special (3 pages), 7 standard (2), 0 beginner (1), 9 weapons (2).
    expect(pages.map((r) => [r.path, new URLSearchParams(r.search).get('pool_type'), new URLSearchParams(r.search).get('seq_id')])).toEqual([
      ['/api/record/char', 'E_CharacterGachaPoolType_Special', null],
      ['/api/record/char', 'E_CharacterGachaPoolType_Special', '1007'],
      ['/api/record/char', 'E_CharacterGachaPoolType_Special', '1002'],
      ['/api/record/char', 'E_CharacterGachaPoolType_Standard', null],
      ['/api/record/char', 'E_CharacterGachaPoolType_Standard', '2002'],
      ['/api/record/char', 'E_CharacterGachaPoolType_Beginner', null],
      ['/api/record/weapon', null, null],
      ['/api/record/weapon', null, '5004'],
    ]);
    expect(pages[0].query.map(([k]) => k)).toEqual(['lang', 'token', 'server_id', 'pool_type']);
    expect(pages.every((r) => r.status === 200 && r.headers['user-agent']!.includes('Chrome/125'))).toBe(true);
    expect(fake.requests('grant')[0].body).toBe('{"type":1,"appCode":"0123456789abcdef","token":"e2e-account-token-hypergryph"}');
  });

  it('serves only the new pulls on a second import and keeps the providers apart', async () => {
    const { u8, opts } = await signIn();
    const first = await fetchCharPoolAllPages(u8, CHARACTER_POOL_TYPES[0], { ...opts, ...fast });
    fake.addRecords('hypergryph', '10001', '1', CHARACTER_POOL_TYPES[0], makeCharRecords(CHARACTER_POOL_TYPES[0], 2, { firstSeqId: 1100 }));
    const again = await fetchCharPoolAllPages(u8, CHARACTER_POOL_TYPES[0], { ...opts, ...fast, existingSeqIds: new Set(first.map((i) => i.seqId)) });
    expect(again.map((i) => i.seqId)).toEqual(['1101', '1100']);

    const global = await signIn('gryphline');
    expect(global.binding.uid).toBe('20001');
    // A record-access token of one provider means nothing at the other.
    await expect(fetchWeaponPoolAllPages(global.u8, { ...opts, ...fast })).rejects.toThrow('fetchWeaponPoolRecords: api error code=3 msg=token invalid');
  });

  it('answers an unknown account token with 401, an expired one on the record token too', async () => {
    await expect(grantAppToken('nobody')).rejects.toMatchObject({ name: 'HttpError', status: 401 });
    const { appToken, binding } = await signIn();
    fake.expireTokens('hypergryph');
    await expect(fetchU8TokenByUid(binding.uid, appToken)).rejects.toMatchObject({ name: 'HttpError', status: 401, message: 'fetchU8TokenByUid failed' });
  });
});

describe('switches', () => {
  it.each([
    ['u8Token', { kind: 'riskControl', status: 404 }, VaskmoorRiskControlError, 'fetchU8TokenByUid: risk control / rate limited'],
    ['u8Token', { kind: 'riskControl', status: 200, body: ' 404 Page Not Found\n' }, VaskmoorRiskControlError, 'fetchU8TokenByUid: risk control / rate limited'],
    ['u8Token', { kind: 'status', status: 403 }, HttpError, 'fetchU8TokenByUid failed'],
    ['u8Token', { kind: 'notJson' }, Error, 'fetchU8TokenByUid: invalid JSON response'],
    ['u8Token', { kind: 'json', body: { status: 0, data: {} } }, Error, 'fetchU8TokenByUid: missing u8 token in response'],
    ['charRecords', { kind: 'status', status: 500 }, HttpError, 'fetchCharPoolRecords failed'],
    ['charRecords', { kind: 'apiCode', code: 10005, msg: '请求过于频繁' }, Error, 'fetchCharPoolRecords: api error code=10005 msg=请求过于频繁'],
    ['charRecords', { kind: 'apiCode', code: '0' }, Error, 'fetchCharPoolRecords: api error code=0 msg=fake api error'],
    ['charRecords', { kind: 'notJson' }, SyntaxError, expect.any(String)],
    ['charRecords', { kind: 'noCursor' }, Error, 'fetchCharPoolRecords: more pages reported without a new cursor'],
    ['charRecords', { kind: 'sameCursor' }, Error, 'fetchCharPoolRecords: more pages reported without a new cursor'],
    ['charRecords', { kind: 'hasMore', value: 'false' }, MalformedPageError, 'fetchCharPoolRecords: malformed answer: data.hasMore is not a truth value'],
    ['charRecords', { kind: 'hangup' }, TypeError, 'fetch failed'],
  ] as const)('%s %j', async (endpoint, fault, kind, message) => {
    const { appToken, binding, u8, opts } = await signIn();
    fake.fault(endpoint, fault);
    const run = endpoint === 'u8Token' ? fetchU8TokenByUid(binding.uid, appToken, opts) : fetchAllGachaRecords(u8, { ...opts, ...fast });
    const err = await run.then(
      () => undefined,
      (e: unknown) => e as Error,
    );
    expect(err).toBeInstanceOf(kind);
    expect(err!.message).toEqual(message);
    expect(fake.requests(endpoint).at(-1)!.fault).toBe(fault.kind);
  });

  it('fails only the matching requests: skip, times, pool type and cursor', async () => {
    const { u8, opts } = await signIn();
    fake.fault('charRecords', { kind: 'status', status: 500 }, { poolType: CHARACTER_POOL_TYPES[1], cursor: true, skip: 0, times: 1 });
    fake.fault('weaponRecords', { kind: 'status', status: 502 }, { skip: 1, times: 1 });
    await expect(fetchCharPoolAllPages(u8, CHARACTER_POOL_TYPES[0], { ...opts, ...fast })).resolves.toHaveLength(12);
    await expect(fetchCharPoolAllPages(u8, CHARACTER_POOL_TYPES[1], { ...opts, ...fast })).rejects.toMatchObject({ status: 500 });
    await expect(fetchCharPoolAllPages(u8, CHARACTER_POOL_TYPES[1], { ...opts, ...fast })).resolves.toHaveLength(7);
    await expect(fetchWeaponPoolAllPages(u8, { ...opts, ...fast })).rejects.toMatchObject({ status: 502 });
    await expect(fetchWeaponPoolAllPages(u8, { ...opts, ...fast })).resolves.toHaveLength(9);
    expect(fake.requests('weaponRecords').map((r) => r.status)).toEqual([200, 502, 200, 200]);
  });

  it('a slow answer keeps its request waiting; the log holds arrival and answer times', async () => {
    const { u8, opts } = await signIn();
    fake.fault('weaponRecords', { kind: 'slow', delayMs: 300 }, { times: 1 });
    await fetchWeaponPoolAllPages(u8, { ...opts, minDelayMs: 50, maxDelayMs: 50 });
    const [slow, next] = fake.requests('weaponRecords');
    expect(slow.answeredAt! - slow.at).toBeGreaterThanOrEqual(290);
    // The next page is asked for only after the slow answer and the pause.
    expect(next.at - slow.answeredAt!).toBeGreaterThanOrEqual(45);
  });

  it('a gate holds its answer until released', async () => {
    const { u8, opts } = await signIn();
    fake.fault('weaponRecords', { kind: 'gate' }, { times: 1 });
    const pages = fetchWeaponPoolAllPages(u8, { ...opts, ...fast });
    const held = await fake.waitForRequest('weaponRecords');
    expect(held).toMatchObject({ fault: 'gate', status: null, answeredAt: null });
    expect(fake.requests('weaponRecords')).toHaveLength(1);
    expect(fake.release()).toBe(1);
    await expect(pages).resolves.toHaveLength(9);
    expect(fake.requests('weaponRecords').map((r) => r.status)).toEqual([200, 200]);
    expect(fake.release()).toBe(0);
  });

  it('a trickled answer arrives whole, and the log tells how far one got that the client left', async () => {
    const { appToken, binding, opts } = await signIn();
    fake.fault('u8Token', { kind: 'trickle', everyMs: 1 }, { times: 1 });
    await expect(fetchU8TokenByUid(binding.uid, appToken, opts)).resolves.toMatch(/^u8-/);
    const whole = fake.requests('u8Token').at(-1)!;
    expect(whole.aborted).toBe(false);
    expect(whole.sent).toBeGreaterThan(100);

    fake.fault('charRecords', { kind: 'trickle', everyMs: 20 }, { times: 1 });
    const leave = new AbortController();
    const page = fetch(`${fake.origin('hypergryph')}/api/record/char?lang=zh-cn&token=x&server_id=1&pool_type=${CHARACTER_POOL_TYPES[0]}`, { signal: leave.signal });
    const left = await fake.waitForRequest('charRecords');
    await vi.waitFor(() => expect(left.sent).toBeGreaterThanOrEqual(3), { timeout: 10_000 });
    expect(left.aborted).toBe(false);
    leave.abort();
    await expect(page).rejects.toThrow();
    await vi.waitFor(() => expect(left.aborted).toBe(true), { timeout: 10_000 });
    // A plain answer the client waited for is not marked.
    expect(fake.requests((r) => r !== left).every((r) => !r.aborted)).toBe(true);
  });

  it('waitForRequest resolves on a request that is still to come', async () => {
    const { u8, opts } = await signIn();
    const seen = fake.waitForRequest((r) => r.endpoint === 'weaponRecords' && r.search.includes('seq_id='));
    await fetchWeaponPoolAllPages(u8, { ...opts, ...fast });
    expect((await seen).search).toContain('seq_id=5004');
  });

  it('rejects malformed requests and answers unknown addresses like the operator', async () => {
    const origin = fake.origin('hypergryph');
    const grant = await fetch(`${origin}/user/oauth2/v2/grant`, { method: 'POST', body: '{"type":1}' });
    expect(grant.status).toBe(400);
    const unknown = await fetch(`${origin}/nothing/here`);
    expect([unknown.status, await unknown.text()]).toEqual([404, '404 page not found']);
    const page = await fetch(`${origin}/api/record/char?lang=zh-cn&token=x&server_id=1&pool_type=E_Nope`);
    expect(page.status).toBe(400);
  });
});
