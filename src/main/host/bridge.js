// Page side of the host bridge. Injected before any page script of the application's own origin,
// right after the web channel library (wrapped together in one function scope by the host, which
// also defines __qlmrLabel and __qlmrTransport).
'use strict';

const pending = new Map();
const listeners = new Map(); // event name -> Map(id -> handler)
let nextCallId = 1;
let nextListenerId = 1;
let bridge = null;
const queue = [];

function send(id, cmd, argsText) {
  bridge.invoke(id, cmd, argsText);
}

new QWebChannel(__qlmrTransport, (channel) => {
  bridge = channel.objects.qlmrBridge;
  bridge.resolved.connect((id, ok, text) => {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    let value = null;
    try {
      value = text === '' ? null : JSON.parse(text);
    } catch {
      value = text;
    }
    if (ok) call.resolve(value);
    else call.reject(value);
  });
  bridge.hostEvent.connect((event, text) => {
    const handlers = listeners.get(event);
    if (!handlers) return;
    let payload = null;
    try {
      payload = text === '' ? null : JSON.parse(text);
    } catch {
      payload = null;
    }
    for (const [id, handler] of Array.from(handlers)) {
      try {
        handler({ event, id, payload });
      } catch (err) {
        console.error(err);
      }
    }
  });
  for (const [id, cmd, argsText] of queue.splice(0)) send(id, cmd, argsText);
});

function invoke(cmd, args) {
  return new Promise((resolve, reject) => {
    const id = nextCallId++;
    pending.set(id, { resolve, reject });
    let argsText;
    try {
      argsText = JSON.stringify(args === undefined ? {} : args);
    } catch (err) {
      pending.delete(id);
      reject(String(err && err.message ? err.message : err));
      return;
    }
    if (bridge) send(id, cmd, argsText);
    else queue.push([id, cmd, argsText]);
  });
}

// Registers a local handler; the host learns of it through the event plugin (web/host/event.ts).
function on(event, handler) {
  const id = nextListenerId++;
  if (!listeners.has(event)) listeners.set(event, new Map());
  listeners.get(event).set(id, handler);
  return id;
}

function off(event, id) {
  const handlers = listeners.get(event);
  if (!handlers) return;
  handlers.delete(id);
  if (handlers.size === 0) listeners.delete(event);
}

Object.defineProperty(window, '__QLMR_HOST__', {
  value: Object.freeze({ label: __qlmrLabel, invoke, on, off }),
  writable: false,
  configurable: false,
  enumerable: false,
});

// Same-origin fetch over XMLHttpRequest: this web view's fetch cannot reach the application's own
// scheme, while XMLHttpRequest can.
const nativeFetch = window.fetch.bind(window);
function sameOrigin(url) {
  try {
    return new URL(url, location.href).origin === location.origin;
  } catch {
    return false;
  }
}
window.fetch = function fetch(input, init) {
  const request = input instanceof Request ? input : null;
  const url = request ? request.url : String(input instanceof URL ? input.href : input);
  if (!sameOrigin(url)) return nativeFetch(input, init);
  const method = (init && init.method) || (request && request.method) || 'GET';
  const signal = (init && init.signal) || (request && request.signal) || null;
  const headers = new Headers((init && init.headers) || (request && request.headers) || undefined);
  const body = init && init.body !== undefined ? init.body : null;
  return new Promise((resolve, reject) => {
    if (signal && signal.aborted) {
      reject(new DOMException('The operation was aborted.', 'AbortError'));
      return;
    }
    const xhr = new XMLHttpRequest();
    xhr.open(method, new URL(url, location.href).href, true);
    xhr.responseType = 'arraybuffer';
    headers.forEach((value, key) => xhr.setRequestHeader(key, value));
    xhr.onload = () => {
      const responseHeaders = new Headers();
      for (const line of xhr.getAllResponseHeaders().trim().split(/[\r\n]+/)) {
        const i = line.indexOf(':');
        if (i > 0) responseHeaders.append(line.slice(0, i).trim(), line.slice(i + 1).trim());
      }
      const status = xhr.status || 200;
      const nullBody = status === 204 || status === 205 || status === 304;
      resolve(new Response(nullBody ? null : xhr.response, { status, statusText: xhr.statusText, headers: responseHeaders }));
    };
    xhr.onerror = () => reject(new TypeError('Failed to fetch'));
    xhr.onabort = () => reject(new DOMException('The operation was aborted.', 'AbortError'));
    if (signal) signal.addEventListener('abort', () => xhr.abort(), { once: true });
    xhr.send(body);
  });
};

// Link takeover: external links leave the web view for the system's default handler.
const externalSchemes = new Set(['http:', 'https:', 'mailto:', 'tel:']);
window.addEventListener('click', (e) => {
  if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
  const target = e.target instanceof Element ? e.target : null;
  const link = target && target.closest('a');
  if (!link || !link.href) return;
  if (!(link.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
  let scheme;
  try {
    scheme = new URL(link.href).protocol;
  } catch {
    return;
  }
  if (!externalSchemes.has(scheme)) return;
  e.preventDefault();
  invoke('plugin:opener|open_url', { url: link.href }).catch((err) => console.error('[opener]', err));
});
