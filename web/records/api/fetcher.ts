// The one fetch function of the operator requests. Inside the program the web view's own fetch
// would meet the operator's cross-origin rules, so requests go through the host's HTTP route,
// which also holds them to the allow-list.
import { errorText, isInHost } from '../../host/core';
import { fetch as hostFetch } from '../../host/http';
import { parseJsonText, redactUrl, redactUrlsInText, withRedactedMessage } from './errors';
import type { FetchInit, FetchResponse } from './types';

/** True inside the program's own windows (the host's bridge object is there). */
export function isInAppWebView(): boolean {
  return isInHost();
}

function addressOf(input: string | URL | { url: string }): string {
  if (typeof input === 'string') return input;
  if (input instanceof URL) return input.href;
  return input.url;
}

/** The host's answer, with body-read failures kept free of addresses. */
function wrapResponse(res: { status: number; ok: boolean; text(): Promise<string> }): FetchResponse {
  const text = async () => {
    try {
      return await res.text();
    } catch (err) {
      throw withRedactedMessage(err);
    }
  };
  return {
    status: res.status,
    ok: res.ok,
    text,
    json: async () => {
      return parseJsonText(await text());
    },
  };
}

export async function appFetch(input: string | URL | { url: string }, init?: FetchInit): Promise<FetchResponse> {
  const address = addressOf(input);
  if (!isInAppWebView()) {
    console.warn('[BrowserHTTP] Not running inside the app: cross-origin rules may block this request.');
    console.info('[BrowserHTTP] Fetching:', redactUrl(address));
    return fetch(address, init);
  }

  // The cancel signal stays here: a request in flight runs to its answer and the caller's checks
  // around it end the import.
  const method = init?.method ?? 'GET';
  const hostInit: { method: string; headers?: Record<string, string>; body?: string } = { method };
  if (init?.headers) hostInit.headers = init.headers;
  if (init?.body !== undefined) hostInit.body = init.body;

  console.info('[HostHTTP]', method, redactUrl(address));
  let res: Awaited<ReturnType<typeof hostFetch>>;
  try {
    res = await hostFetch(address, hostInit);
  } catch (err) {
    const text = redactUrlsInText(errorText(err));
    console.error('[HostHTTP] Request failed:', text);
    if (text.includes('not allowed') || text.includes('permission')) throw new Error('网络请求被拒绝，请检查权限配置');
    throw new Error(`网络请求失败: ${text}`);
  }
  console.info('[HostHTTP] Status', res.status, redactUrl(address));
  return wrapResponse(res);
}
