// Test doubles for the operator client: a fetch function answering from a handler, and a pool
// served page by page from a list, the way the operator pages by sequence id.
import type { FetchInit, FetchResponse, Fetcher } from '../types';

export interface FakeCall {
  url: URL;
  init: FetchInit;
  at: number;
}

export type FakeAnswer = { status?: number; body: unknown } | { status?: number; text: string };

export function fakeResponse(answer: FakeAnswer): FetchResponse {
  const status = answer.status ?? 200;
  const text = 'text' in answer ? answer.text : JSON.stringify(answer.body);
  return {
    status,
    ok: status >= 200 && status <= 299,
    text: async () => text,
    json: async () => JSON.parse(text) as unknown,
  };
}

export function fakeFetcher(handler: (url: URL, init: FetchInit) => FakeAnswer | Promise<FakeAnswer>) {
  const calls: FakeCall[] = [];
  const fetcher: Fetcher = async (input, init = {}) => {
    const url = new URL(input);
    calls.push({ url, init, at: Date.now() });
    return fakeResponse(await handler(url, init));
  };
  return { fetcher, calls };
}

/** One pool's items, newest first, answered `pageSize` at a time after the item named by seq_id. */
export function pagedAnswer(items: { seqId: string }[], url: URL, pageSize: number): FakeAnswer {
  const cursor = url.searchParams.get('seq_id');
  const start = cursor === null ? 0 : items.findIndex((i) => i.seqId === cursor) + 1;
  const list = items.slice(start, start + pageSize);
  return { body: { code: 0, msg: '', data: { list, hasMore: start + pageSize < items.length } } };
}

export function charItems(poolId: string, seqIds: (string | number)[]) {
  return seqIds.map((s) => ({
    seqId: String(s),
    poolId,
    poolName: poolId,
    charId: `chr_${s}`,
    charName: `C${s}`,
    rarity: 4,
    isNew: false,
    isFree: false,
    gachaTs: String(1_700_000_000_000 + Number(s)),
  }));
}

export function weaponItems(poolId: string, seqIds: (string | number)[]) {
  return seqIds.map((s) => ({
    seqId: String(s),
    poolId,
    poolName: poolId,
    weaponId: `wpn_${s}`,
    weaponName: `W${s}`,
    weaponType: 'sword',
    rarity: 4,
    isNew: false,
    gachaTs: String(1_700_000_000_000 + Number(s)),
  }));
}
