// The operator's web API: app-token grant, binding list, record-access token and the record pages,
// with the pagers and the import driver that walk them newest first. Stateless: tokens and options
// come from the caller on every call.
import endpoints from '@config/endpoints';
import { toProvider } from '../../store/types';
import {
  HttpError,
  MalformedPageError,
  VaskmoorRiskControlError,
  createAbortError,
  parseJsonText,
  redactUrlsInText,
  throwIfAborted,
  withRedactedMessage,
} from './errors';
import {
  CHARACTER_POOL_TYPES,
  WEAPON_POOL_KEY,
  type AccountProvider,
  type BindingListResponse,
  type CharPoolRecordItem,
  type CharPoolsOptions,
  type CharacterPoolType,
  type FetchInit,
  type FetchResponse,
  type Fetcher,
  type GachaFetchOptions,
  type GachaFetchResult,
  type OperatorApiOptions,
  type PagerOptions,
  type PoolRecordPage,
  type PoolRecordResponse,
  type WeaponPoolRecordItem,
  type WeaponPoolsOptions,
} from './types';

export const DEFAULT_USER_AGENT =
  'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/125.0.6422.112 Safari/537.36';

const BINDING_APP_CODE = 'vaskmoor';

interface Resolved {
  lang: string;
  serverId: string;
  provider: AccountProvider;
  userAgent: string;
  fetcher: Fetcher;
  signal?: AbortSignal;
}

function resolve(options: OperatorApiOptions = {}): Resolved {
  return {
    lang: options.lang ?? 'zh-cn',
    serverId: options.serverId ?? '1',
    provider: toProvider(options.provider),
    userAgent: options.userAgent ?? DEFAULT_USER_AGENT,
    // Looked up per call so that the platform's fetch is the one in place at that moment.
    fetcher: options.fetcher ?? ((input, init) => fetch(input, init)),
    signal: options.signal,
  };
}

type HostRole = keyof (typeof endpoints)['operator']['hypergryph']['hosts'];

function address(provider: AccountProvider, host: HostRole, path: string, query?: [string, string][]): string {
  const origin = endpoints.operator[provider].hosts[host].replace(/\/+$/, '');
  return origin + path + (query ? `?${new URLSearchParams(query).toString()}` : '');
}

async function send(url: string, method: 'GET' | 'POST', body: unknown, o: Resolved): Promise<FetchResponse> {
  const headers: Record<string, string> = { 'User-Agent': o.userAgent };
  const init: FetchInit = { method, headers };
  if (method === 'POST') {
    headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  if (o.signal) init.signal = o.signal;
  throwIfAborted(o.signal);
  let res: FetchResponse;
  try {
    res = await o.fetcher(url, init);
  } catch (err) {
    throw withRedactedMessage(err);
  }
  throwIfAborted(o.signal);
  return res;
}

async function readText(res: FetchResponse): Promise<string> {
  try {
    return await res.text();
  } catch (err) {
    throw withRedactedMessage(err);
  }
}

const is2xx = (status: number) => status >= 200 && status <= 299;

function dataToken(body: unknown): string | undefined {
  const token = (body as { data?: { token?: unknown } } | null)?.data?.token;
  return typeof token === 'string' && token !== '' ? token : undefined;
}

export async function grantAppToken(accountToken: string, options?: OperatorApiOptions): Promise<string> {
  const o = resolve(options);
  const url = address(o.provider, 'accountService', '/user/oauth2/v2/grant');
  const res = await send(url, 'POST', { type: 1, appCode: endpoints.operator[o.provider].appCode, token: accountToken }, o);
  if (!is2xx(res.status)) throw new HttpError('grantAppToken failed', res.status, url);
  const token = dataToken(parseJsonText(await readText(res)));
  if (!token) throw new Error('grantAppToken: missing app token in response');
  return token;
}

export async function fetchBindingList(appToken: string, options?: OperatorApiOptions): Promise<BindingListResponse> {
  const o = resolve(options);
  const url = address(o.provider, 'bindingService', '/account/binding/v1/binding_list', [
    ['token', appToken],
    ['appCode', BINDING_APP_CODE],
  ]);
  const res = await send(url, 'GET', undefined, o);
  if (!is2xx(res.status)) throw new HttpError('fetchBindingList failed', res.status, url);
  return parseJsonText(await readText(res)) as BindingListResponse;
}

/** The operator's rate limiter answers with the text of a missing page instead of JSON. */
export function isRiskControlBody(text: string): boolean {
  return text.trim().toLowerCase().includes('404 page not found');
}

export async function fetchU8TokenByUid(hgUid: string, appToken: string, options?: OperatorApiOptions): Promise<string> {
  const o = resolve(options);
  const url = address(o.provider, 'bindingService', '/account/binding/v1/u8_token_by_uid');
  const res = await send(url, 'POST', { uid: hgUid, token: appToken }, o);
  const text = await readText(res);
  const riskControl = () => new VaskmoorRiskControlError('fetchU8TokenByUid: risk control / rate limited', res.status, url, text);
  if (!is2xx(res.status)) {
    if (res.status === 404 && isRiskControlBody(text)) throw riskControl();
    throw new HttpError('fetchU8TokenByUid failed', res.status, url);
  }
  if (isRiskControlBody(text)) throw riskControl();
  let body: unknown;
  try {
    body = JSON.parse(text);
  } catch {
    throw new Error('fetchU8TokenByUid: invalid JSON response');
  }
  const token = dataToken(body);
  if (!token) throw new Error('fetchU8TokenByUid: missing u8 token in response');
  return token;
}

/**
 * Whether older pages exist. Absent, null, a flag or a number reads as its truth value. A text or
 * an object cannot be read either way ("false" would be true, and a wrong end of the pool leaves
 * a gap that no later import closes): the page is malformed.
 */
function readHasMore(call: string, poolType: string, hasMore: unknown): boolean {
  if (hasMore === undefined || hasMore === null || typeof hasMore === 'boolean' || typeof hasMore === 'number') return Boolean(hasMore);
  throw new MalformedPageError(call, poolType, 'data.hasMore');
}

// Items are passed on as received, so any of them may be no object at all.
const seqIdOf = (item: unknown): unknown => (item as { seqId?: unknown } | null)?.seqId;

async function fetchRecordPage<T extends { seqId: string }>(
  name: string,
  path: string,
  poolType: string,
  query: [string, string][],
  cursor: string | undefined,
  o: Resolved,
): Promise<PoolRecordPage<T>> {
  if (typeof cursor === 'string' && cursor !== '') query.push(['seq_id', cursor]);
  const url = address(o.provider, 'recordWebview', path, query);
  const res = await send(url, 'GET', undefined, o);
  if (!is2xx(res.status)) throw new HttpError(`${name} failed`, res.status, url);
  const body = parseJsonText(await readText(res)) as PoolRecordResponse<T> | null;
  if (body?.code !== 0) {
    throw new Error(redactUrlsInText(`${name}: api error code=${body?.code} msg=${body?.msg}`));
  }
  const data: unknown = body.data;
  if (typeof data !== 'object' || data === null || Array.isArray(data)) throw new MalformedPageError(name, poolType, 'data');
  const { list: given, hasMore } = data as { list?: unknown; hasMore?: unknown };
  // An absent list is an empty page; anything else that is not a list would pass for one.
  if (given !== undefined && !Array.isArray(given)) throw new MalformedPageError(name, poolType, 'data.list');
  const raw: unknown[] = Array.isArray(given) ? given : [];
  // Sequence ids are compared as text with the stored ones; an id sent as a number must not slip
  // past that comparison.
  const list = raw.map((item) => {
    const seqId = seqIdOf(item);
    return (typeof seqId === 'number' ? { ...(item as object), seqId: String(seqId) } : item) as T;
  });
  const last = list.length > 0 ? seqIdOf(list[list.length - 1]) : undefined;
  return { list, hasMore: readHasMore(name, poolType, hasMore), nextSeqId: typeof last === 'string' ? last : undefined };
}

export function fetchCharPoolRecords(
  params: { u8Token: string; poolType: string; seqId?: string },
  options?: OperatorApiOptions,
): Promise<PoolRecordPage<CharPoolRecordItem>> {
  const o = resolve(options);
  return fetchRecordPage(
    'fetchCharPoolRecords',
    '/api/record/char',
    params.poolType,
    [
      ['lang', o.lang],
      ['token', params.u8Token],
      ['server_id', o.serverId],
      ['pool_type', params.poolType],
    ],
    params.seqId,
    o,
  );
}

export function fetchWeaponPoolRecords(
  params: { u8Token: string; seqId?: string },
  options?: OperatorApiOptions,
): Promise<PoolRecordPage<WeaponPoolRecordItem>> {
  const o = resolve(options);
  return fetchRecordPage(
    'fetchWeaponPoolRecords',
    '/api/record/weapon',
    WEAPON_POOL_KEY,
    [
      ['lang', o.lang],
      ['token', params.u8Token],
      ['server_id', o.serverId],
    ],
    params.seqId,
    o,
  );
}

/** An integer from min to max, both included. */
export function randomDelayMs(min: number, max: number): number {
  return Math.floor(Math.random() * (max - min + 1) + min);
}

export async function abortableSleep(ms: number, signal?: AbortSignal): Promise<void> {
  throwIfAborted(signal);
  if (!signal) return new Promise((done) => setTimeout(done, ms));
  return new Promise((done, fail) => {
    const onAbort = () => {
      clearTimeout(timer);
      fail(createAbortError());
    };
    const timer = setTimeout(() => {
      signal.removeEventListener('abort', onAbort);
      done();
    }, ms);
    signal.addEventListener('abort', onAbort, { once: true });
  });
}

/** Walks one pool newest first until an empty page, a known sequence id or the last page. */
async function walkPool<T extends { seqId: string }>(
  name: string,
  fetchPage: (cursor: string | undefined) => Promise<PoolRecordPage<T>>,
  options: PagerOptions,
): Promise<T[]> {
  const { minDelayMs = 800, maxDelayMs = 1500, existingSeqIds, onProgress, signal } = options;
  const known = existingSeqIds && existingSeqIds.size > 0 ? existingSeqIds : undefined;
  const collected: T[] = [];
  const usedCursors = new Set<string>();
  let cursor: string | undefined;
  for (;;) {
    throwIfAborted(signal);
    const page = await fetchPage(cursor);
    if (page.list.length === 0) return collected;
    // A page may hold any number of items: they are appended one by one, never spread into a call.
    const at = known ? page.list.findIndex((item) => known.has(seqIdOf(item) as string)) : -1;
    const end = at >= 0 ? at : page.list.length;
    for (let i = 0; i < end; i++) collected.push(page.list[i]);
    if (at >= 0) {
      onProgress?.(collected.length, true);
      return collected;
    }
    onProgress?.(collected.length, false);
    if (!page.hasMore) return collected;
    // Without a new cursor the next request would read a page already read, for ever.
    const next = page.nextSeqId;
    if (!next || usedCursors.has(next)) throw new Error(`${name}: more pages reported without a new cursor`);
    usedCursors.add(next);
    cursor = next;
    await abortableSleep(randomDelayMs(minDelayMs, maxDelayMs), signal);
  }
}

export function fetchCharPoolAllPages(u8Token: string, poolType: string, options: PagerOptions = {}): Promise<CharPoolRecordItem[]> {
  return walkPool('fetchCharPoolRecords', (seqId) => fetchCharPoolRecords({ u8Token, poolType, seqId }, options), options);
}

export function fetchWeaponPoolAllPages(u8Token: string, options: PagerOptions = {}): Promise<WeaponPoolRecordItem[]> {
  return walkPool('fetchWeaponPoolRecords', (seqId) => fetchWeaponPoolRecords({ u8Token, seqId }, options), options);
}

export async function fetchAllCharPools(u8Token: string, options: CharPoolsOptions = {}): Promise<Record<CharacterPoolType, CharPoolRecordItem[]>> {
  const { poolSwitchMinDelayMs = 1500, poolSwitchMaxDelayMs = 2500, existingSeqIdsByPool, onPoolProgress, ...pager } = options;
  const result = {} as Record<CharacterPoolType, CharPoolRecordItem[]>;
  const count = CHARACTER_POOL_TYPES.length;
  for (let i = 0; i < count; i++) {
    const poolType = CHARACTER_POOL_TYPES[i];
    throwIfAborted(pager.signal);
    const items = await fetchCharPoolAllPages(u8Token, poolType, {
      ...pager,
      existingSeqIds: existingSeqIdsByPool?.[poolType],
      onProgress: (n) => onPoolProgress?.(poolType, i + 1, count, n),
    });
    result[poolType] = items;
    onPoolProgress?.(poolType, i + 1, count, items.length);
    if (i < count - 1) await abortableSleep(randomDelayMs(poolSwitchMinDelayMs, poolSwitchMaxDelayMs), pager.signal);
  }
  return result;
}

export async function fetchAllWeaponPools(u8Token: string, options: WeaponPoolsOptions = {}): Promise<GachaFetchResult['weapon']> {
  const { existingSeqIdsByPool, onPoolProgress, ...pager } = options;
  // The weapon request has no pool type: one list over all weapon pools, so one set of known ids.
  const known = new Set<string>();
  for (const set of Object.values(existingSeqIdsByPool ?? {})) set?.forEach((id) => known.add(id));
  const items = await fetchWeaponPoolAllPages(u8Token, {
    ...pager,
    existingSeqIds: known.size > 0 ? known : undefined,
    onProgress: (n) => onPoolProgress?.(WEAPON_POOL_KEY, 1, 1, n),
  });
  onPoolProgress?.(WEAPON_POOL_KEY, 1, 1, items.length);
  return { [WEAPON_POOL_KEY]: items };
}

export async function fetchAllGachaRecords(u8Token: string, options: GachaFetchOptions = {}): Promise<GachaFetchResult> {
  const { categorySwitchDelayMs = 2000, existingCharSeqIdsByPool, existingWeaponSeqIdsByPool, onProgress, ...rest } = options;
  const character = await fetchAllCharPools(u8Token, {
    ...rest,
    existingSeqIdsByPool: existingCharSeqIdsByPool,
    onPoolProgress: (...progress) => onProgress?.('character', ...progress),
  });
  await abortableSleep(categorySwitchDelayMs, rest.signal);
  const weapon = await fetchAllWeaponPools(u8Token, {
    ...rest,
    existingSeqIdsByPool: existingWeaponSeqIdsByPool,
    onPoolProgress: (...progress) => onProgress?.('weapon', ...progress),
  });
  return { character, weapon };
}
