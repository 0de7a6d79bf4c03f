import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '../../host/testing';

const hostFetch = vi.hoisted(() => vi.fn());
vi.mock('../../host/http', () => ({ fetch: hostFetch }));

import { appFetch, isInAppWebView } from './fetcher';

const SECRET = 'tok-S3CRET';
const ADDRESS = `http://127.0.0.1:47811/api/record/char?lang=zh-cn&token=${SECRET}`;

function logged(): string {
  return [console.info, console.warn, console.error]
    .flatMap((f) => vi.mocked(f).mock.calls)
    .map((args) => args.map(String).join(' '))
    .join('\n');
}

beforeEach(() => {
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  hostFetch.mockReset();
});

describe('inside the app', () => {
  let host: FakeHost;
  beforeEach(() => (host = installFakeHost()));
  afterEach(() => host.uninstall());

  it('sends method, headers and body through the host route, never the cancel signal', async () => {
    expect(isInAppWebView()).toBe(true);
    hostFetch.mockResolvedValue(new Response('{"a":1}', { status: 201 }));
    const signal = new AbortController().signal;
    const res = await appFetch(new URL(ADDRESS), { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}', signal });
    expect(hostFetch).toHaveBeenCalledWith(ADDRESS, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
    expect([res.status, res.ok, await res.json()]).toEqual([201, true, { a: 1 }]);

    hostFetch.mockResolvedValue(new Response('x', { status: 404 }));
    const res2 = await appFetch({ url: ADDRESS });
    expect(hostFetch).toHaveBeenLastCalledWith(ADDRESS, { method: 'GET' });
    expect([res2.status, res2.ok, await res2.text()]).toEqual([404, false, 'x']);

    expect(logged()).toContain('/api/record/char');
    expect(logged()).toContain('404');
    expect(logged()).not.toContain(SECRET);
  });

  it.each([
    [`url not allowed on the configured scope: ${ADDRESS}`, '网络请求被拒绝，请检查权限配置'],
    ['Command plugin:http|fetch not allowed by ACL', '网络请求被拒绝，请检查权限配置'],
    ['missing permission for http', '网络请求被拒绝，请检查权限配置'],
    [new Error(`connection refused for url (${ADDRESS})`), '网络请求失败: connection refused for url (http://127.0.0.1:47811/api/record/char)'],
    [42, '网络请求失败: 42'],
  ])('maps the host failure %s', async (failure, text) => {
    hostFetch.mockRejectedValue(failure);
    await expect(appFetch(ADDRESS)).rejects.toThrow(new Error(text));
    expect(logged()).not.toContain(SECRET);
  });

  it('keeps addresses out of body-read and parse failures', async () => {
    hostFetch.mockResolvedValue({ status: 200, ok: true, text: () => Promise.reject(new Error(`read failed for url (${ADDRESS})`)) });
    await expect((await appFetch(ADDRESS)).text()).rejects.toThrow(/^read failed for url \(http:\/\/127\.0\.0\.1:47811\/api\/record\/char\)$/);

    hostFetch.mockResolvedValue(new Response(`<${SECRET}>`, { status: 200 }));
    const err = (await (await appFetch(ADDRESS)).json().catch((e: unknown) => e)) as Error;
    expect(err).toBeInstanceOf(SyntaxError);
    expect(err.message).not.toContain(SECRET);
  });
});

describe('in a plain browser', () => {
  it('uses the platform fetch with init unchanged and warns', async () => {
    expect(isInAppWebView()).toBe(false);
    const platform = vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response('ok'));
    const init = { method: 'GET', signal: new AbortController().signal };
    const res = await appFetch(ADDRESS, init);
    expect(platform).toHaveBeenCalledWith(ADDRESS, init);
    expect(hostFetch).not.toHaveBeenCalled();
    expect(await res.text()).toBe('ok');
    expect(vi.mocked(console.warn)).toHaveBeenCalled();
    expect(vi.mocked(console.info)).toHaveBeenCalledWith('[BrowserHTTP] Fetching:', 'http://127.0.0.1:47811/api/record/char');
  });
});
