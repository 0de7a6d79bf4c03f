import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { fetch } from './http';
import { installFakeHost, type FakeHost } from './testing';

let host: FakeHost;

interface Deferred<T> {
  promise: Promise<T>;
  resolve(v: T): void;
  reject(e: unknown): void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const b64 = (text: string) => Buffer.from(text, 'utf8').toString('base64');
const calls = (cmd: string) => host.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const flush = () => new Promise((r) => setTimeout(r, 0));

/** A host that answers every request with this status, headers and body. */
function answering(status: number, body: string, headers: [string, string][] = [], url = 'http://127.0.0.1:3011/final?token=x') {
  host.handle('plugin:http|fetch', () => 7);
  host.handle('plugin:http|fetch_send', () => ({ status, statusText: status === 200 ? 'OK' : 'Not Found', url, headers, rid: 8 }));
  host.handle('plugin:http|fetch_read_body', () => b64(body));
  host.handle('plugin:http|fetch_cancel', () => null);
  host.handle('plugin:http|fetch_cancel_body', () => null);
}

beforeEach(() => {
  host = installFakeHost();
});
afterEach(() => host.uninstall());

describe('fetch through the host', () => {
  it('answers a Response with status, headers, address and body', async () => {
    answering(200, '{"名":"值","n":1}', [['Content-Type', 'application/json'], ['Set-Cookie', 'a=1'], ['Set-Cookie', 'b=2']]);
    const r = await fetch('http://127.0.0.1:3011/start?token=x');
    expect(r).toBeInstanceOf(Response);
    expect([r.status, r.ok, r.statusText, r.url]).toEqual([200, true, 'OK', 'http://127.0.0.1:3011/final?token=x']);
    expect(r.headers.get('content-type')).toBe('application/json');
    expect(await r.json()).toEqual({ 名: '值', n: 1 });
    expect(calls('plugin:http|fetch_send')).toEqual([{ rid: 7 }]);
    expect(calls('plugin:http|fetch_read_body')).toEqual([{ rid: 8 }]);

    answering(404, 'status 404');
    const missing = await fetch('http://127.0.0.1:3011/x');
    expect([missing.status, missing.ok, await missing.text()]).toEqual([404, false, 'status 404']);
  });

  it('passes method, headers and every kind of body as the host expects them', async () => {
    answering(200, '');
    const cases: [Parameters<typeof fetch>, Record<string, unknown>][] = [
      [['http://h/a'], { method: 'GET', url: 'http://h/a', headers: [], data: null }],
      [[new URL('http://h/b?q=1'), { method: 'post', body: '名=1', headers: { 'X-Token-Kind': 'app' } }],
        { method: 'POST', url: 'http://h/b?q=1', headers: [['content-type', 'text/plain;charset=UTF-8'], ['x-token-kind', 'app']], data: b64('名=1') }],
      [['http://h/c', { method: 'PUT', body: new Uint8Array([0, 255, 7]), headers: [['content-type', 'application/octet-stream']] }],
        { method: 'PUT', url: 'http://h/c', headers: [['content-type', 'application/octet-stream']], data: Buffer.from([0, 255, 7]).toString('base64') }],
      [['http://h/d', { method: 'POST', body: new URLSearchParams({ a: '1 2' }) }],
        { method: 'POST', url: 'http://h/d', headers: [['content-type', 'application/x-www-form-urlencoded;charset=UTF-8']], data: b64('a=1+2') }],
      [['http://h/e', { method: 'PROPFIND' }], { method: 'PROPFIND', url: 'http://h/e', headers: [], data: null }],
      [[new Request('http://h/f', { method: 'POST', body: '{}', headers: { 'content-type': 'application/json' } })],
        { method: 'POST', url: 'http://h/f', headers: [['content-type', 'application/json']], data: b64('{}') }],
    ];
    for (const [args, expected] of cases) {
      host.calls.length = 0;
      await (await fetch(...args)).text();
      expect(calls('plugin:http|fetch'), String(args[0])).toEqual([{ clientConfig: expected }]);
    }
  });

  it('rejects with a TypeError carrying the host text', async () => {
    host.handle('plugin:http|fetch', () => {
      throw 'url not allowed on the configured scope: http://127.0.0.1:3012/x';
    });
    const refused = fetch('http://127.0.0.1:3012/x?token=t');
    await expect(refused).rejects.toBeInstanceOf(TypeError);
    await expect(refused).rejects.toThrow('url not allowed on the configured scope: http://127.0.0.1:3012/x');

    answering(200, '');
    host.handle('plugin:http|fetch_read_body', () => {
      throw 'error reading response body for url (http://h/x): Remote host closed';
    });
    const r = await fetch('http://h/x');
    await expect(r.text()).rejects.toThrow('error reading response body for url (http://h/x): Remote host closed');
  });

  it('gives bodiless statuses no body and frees the host side', async () => {
    answering(204, '');
    const r = await fetch('http://h/x', { method: 'DELETE' });
    expect([r.status, r.body, await r.text()]).toEqual([204, null, '']);
    expect(calls('plugin:http|fetch_cancel_body')).toEqual([{ rid: 8 }]);
    expect(calls('plugin:http|fetch_read_body')).toEqual([]);
  });
});

describe('cancelling through the signal', () => {
  it('sends nothing when the signal is already aborted', async () => {
    answering(200, '');
    const controller = new AbortController();
    controller.abort();
    await expect(fetch('http://h/x', { signal: controller.signal })).rejects.toMatchObject({ name: 'AbortError' });
    expect(host.calls).toEqual([]);
  });

  it('cancels the request while it waits for its answer', async () => {
    answering(200, '');
    const head = deferred<unknown>();
    host.handle('plugin:http|fetch_send', () => head.promise);
    const controller = new AbortController();
    const pending = fetch('http://h/x', { signal: controller.signal });
    await flush();
    controller.abort();
    const err = await pending.catch((e) => e);
    expect(err).toBeInstanceOf(DOMException);
    expect(err.name).toBe('AbortError');
    expect(calls('plugin:http|fetch_cancel')).toEqual([{ rid: 7 }]);
  });

  it('cancels the body while it is read', async () => {
    answering(200, '');
    const body = deferred<string>();
    host.handle('plugin:http|fetch_read_body', () => body.promise);
    const controller = new AbortController();
    const r = await fetch('http://h/x', { signal: controller.signal });
    const text = r.text();
    await flush();
    controller.abort();
    await expect(text).rejects.toMatchObject({ name: 'AbortError' });
    expect(calls('plugin:http|fetch_cancel_body')).toEqual([{ rid: 8 }]);
    expect(calls('plugin:http|fetch_cancel')).toEqual([]);
    body.resolve(b64('late'));
  });

  it('leaves a finished exchange alone when the signal fires later', async () => {
    answering(200, 'done');
    const controller = new AbortController();
    const r = await fetch('http://h/x', { signal: controller.signal });
    expect(await r.text()).toBe('done');
    controller.abort();
    expect(calls('plugin:http|fetch_cancel')).toEqual([]);
    expect(calls('plugin:http|fetch_cancel_body')).toEqual([]);
  });
});
