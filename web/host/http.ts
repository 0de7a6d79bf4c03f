// fetch() through the host's HTTP plugin: the request leaves from the native side, which checks
// the address against the allow-list. Behaves like the platform fetch for what the pages use.
import { errorText, invoke } from './core';

export interface HostFetchInit {
  method?: string;
  headers?: HeadersInit;
  body?: BodyInit | null;
  signal?: AbortSignal | null;
}

interface SendAnswer {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

// Statuses whose response has no body at all.
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);
const STANDARD_METHODS = new Set(['DELETE', 'GET', 'HEAD', 'OPTIONS', 'POST', 'PUT', 'PATCH']);

function abortError(): DOMException {
  return new DOMException('The operation was aborted.', 'AbortError');
}

function toBase64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

function fromBase64(text: string): Uint8Array {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

/** Settles like the promise, or rejects with an AbortError (after onAbort) when the signal fires first. */
function unlessAborted<T>(promise: Promise<T>, signal: AbortSignal | null, onAbort: () => void): Promise<T> {
  if (!signal) return promise;
  return new Promise<T>((resolve, reject) => {
    const abort = () => {
      onAbort();
      reject(abortError());
    };
    if (signal.aborted) return abort();
    signal.addEventListener('abort', abort, { once: true });
    promise.then(
      (v) => {
        signal.removeEventListener('abort', abort);
        resolve(v);
      },
      (e) => {
        signal.removeEventListener('abort', abort);
        reject(e);
      },
    );
  });
}

function ignoreFailure(p: Promise<unknown>) {
  p.catch(() => undefined);
}

/** The body of the host's answer as a stream: read once, in full, or cancelled. */
function bodyStream(rid: number, signal: AbortSignal | null): ReadableStream<Uint8Array> {
  let settled = false;
  const cancelBody = () => ignoreFailure(invoke('plugin:http|fetch_cancel_body', { rid }));
  let onAbort: (() => void) | undefined;
  return new ReadableStream<Uint8Array>({
    start(controller) {
      onAbort = () => {
        if (settled) return;
        settled = true;
        cancelBody();
        controller.error(abortError());
      };
      if (signal?.aborted) onAbort();
      else signal?.addEventListener('abort', onAbort, { once: true });
    },
    async pull(controller) {
      if (settled) return;
      try {
        const data = await invoke<string>('plugin:http|fetch_read_body', { rid });
        if (settled) return;
        const bytes = fromBase64(data);
        if (bytes.length > 0) controller.enqueue(bytes);
        controller.close();
      } catch (e) {
        if (settled) return;
        controller.error(new TypeError(errorText(e)));
      } finally {
        settled = true;
        if (onAbort) signal?.removeEventListener('abort', onAbort);
      }
    },
    cancel() {
      if (settled) return;
      settled = true;
      if (onAbort) signal?.removeEventListener('abort', onAbort);
      cancelBody();
    },
  });
}

/**
 * Sends a request through the host. Rejects with a TypeError carrying the host's text (for example
 * "url not allowed on the configured scope: …") and with an AbortError when the signal fires.
 */
export async function fetch(input: string | URL | Request, init: HostFetchInit = {}): Promise<Response> {
  const request = typeof Request !== 'undefined' && input instanceof Request ? input : null;
  const url = request ? request.url : input instanceof URL ? input.href : String(input);
  const signal = init.signal ?? request?.signal ?? null;
  if (signal?.aborted) throw abortError();

  const rawMethod = init.method ?? request?.method ?? 'GET';
  const method = STANDARD_METHODS.has(rawMethod.toUpperCase()) ? rawMethod.toUpperCase() : rawMethod;
  const headers = new Headers(init.headers ?? request?.headers);
  let data: string | null = null;
  const body = init.body !== undefined ? init.body : request?.body ? await request.arrayBuffer() : null;
  if (body !== null && body !== undefined) {
    // The platform's own encoding of every body kind, with its content type.
    const encoded = new Response(body);
    const type = encoded.headers.get('content-type');
    if (type && !headers.has('content-type')) headers.set('content-type', type);
    data = toBase64(new Uint8Array(await encoded.arrayBuffer()));
  }
  if (signal?.aborted) throw abortError();

  let answer: SendAnswer;
  try {
    const rid = await invoke<number>('plugin:http|fetch', {
      clientConfig: { method, url, headers: Array.from(headers), data },
    });
    const cancel = () => ignoreFailure(invoke('plugin:http|fetch_cancel', { rid }));
    answer = await unlessAborted(invoke<SendAnswer>('plugin:http|fetch_send', { rid }), signal, cancel);
  } catch (e) {
    if (e instanceof DOMException && e.name === 'AbortError') throw e;
    throw new TypeError(errorText(e));
  }

  const responseHeaders = new Headers();
  for (const [name, value] of answer.headers) responseHeaders.append(name, value);
  let stream: ReadableStream<Uint8Array> | null = null;
  if (NULL_BODY_STATUSES.has(answer.status)) ignoreFailure(invoke('plugin:http|fetch_cancel_body', { rid: answer.rid }));
  else stream = bodyStream(answer.rid, signal);
  const response = new Response(stream, { status: answer.status, statusText: answer.statusText, headers: responseHeaders });
  // A constructed Response has no address of its own.
  Object.defineProperty(response, 'url', { value: answer.url });
  return response;
}
