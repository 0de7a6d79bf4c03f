// Page side of the host bridge. Injected before any page script of the application's own origin
// (wrapped in one function scope by the host, which also defines __qlmrLabel and __qlmrTransport).
//
// It speaks the web channel's message protocol itself, with the one object the host publishes:
// each message is parsed once, and answers are not copied or wrapped on their way to the caller.
'use strict';

// Message types of the web channel protocol.
const SIGNAL = 1;
const INIT = 3;
const IDLE = 4;
const INVOKE_METHOD = 6;
const CONNECT_TO_SIGNAL = 7;
const RESPONSE = 10;
const OBJECT = 'qlmrBridge';
const INIT_ID = 0; // call ids start at 1

const pending = new Map();
const pieces = new Map(); // call id -> the pieces of its answer so far
const listeners = new Map(); // event name -> Map(id -> handler)
let nextCallId = 1;
let nextListenerId = 1;
let invokeMethod = -1; // the index of Bridge::invoke, known once the channel is set up
let resolvedSignal = -1;
let hostEventSignal = -1;
const queue = []; // [id, command text, arguments text] of calls made before the channel was set up

const post = (message) => __qlmrTransport.send(JSON.stringify(message));

// One call as the channel's message; the reply's id is the call's own.
function sendCall(id, cmdText, argsText) {
  __qlmrTransport.send(
    '{"type":' + INVOKE_METHOD + ',"object":"' + OBJECT + '","method":' + invokeMethod + ',"args":[' + id + ',' + cmdText + ',' + argsText + '],"id":' + id + '}',
  );
}

function settle(id, ok, value) {
  const call = pending.get(id);
  if (!call) return;
  pending.delete(id);
  if (ok) call.resolve(value === undefined ? null : value);
  else call.reject(value === undefined ? null : value);
}

// [id, ok, value]; a value sent as text comes in pieces [id, text], then [id, true, text, kind]:
// kind 1, its JSON text; 2, the string itself.
function answered(a) {
  const id = a[0];
  if (a.length === 2) {
    if (!pending.has(id)) return;
    if (pieces.has(id)) pieces.get(id).push(a[1]);
    else pieces.set(id, [a[1]]);
    return;
  }
  if (a.length === 3) {
    settle(id, a[1], a[2]);
    return;
  }
  const text = pieces.has(id) ? pieces.get(id).join('') + a[2] : a[2];
  pieces.delete(id);
  if (a[3] !== 1) {
    settle(id, true, text);
    return;
  }
  let value;
  try {
    value = JSON.parse(text);
  } catch (err) {
    settle(id, false, String(err && err.message ? err.message : err));
    return;
  }
  settle(id, true, value);
}

function deliverEvent(event, payload) {
  const handlers = listeners.get(event);
  if (!handlers) return;
  for (const [id, handler] of Array.from(handlers)) {
    try {
      handler({ event, id, payload: payload === undefined ? null : payload });
    } catch (err) {
      console.error(err);
    }
  }
}

function indexOf(list, name) {
  const entry = (list || []).find((e) => e[0] === name);
  return entry ? entry[1] : -1;
}

function setUp(objects) {
  const meta = objects && objects[OBJECT];
  if (!meta) return;
  invokeMethod = indexOf(meta.methods, 'invoke(int,QString,QJsonValue)');
  resolvedSignal = indexOf(meta.signals, 'resolved');
  hostEventSignal = indexOf(meta.signals, 'hostEvent');
  for (const signal of [resolvedSignal, hostEventSignal]) post({ type: CONNECT_TO_SIGNAL, object: OBJECT, signal });
  post({ type: IDLE });
  for (const [id, cmdText, argsText] of queue.splice(0)) sendCall(id, cmdText, argsText);
}

__qlmrTransport.onmessage = (message) => {
  const m = typeof message.data === 'string' ? JSON.parse(message.data) : message.data;
  if (m.type === RESPONSE) {
    if (m.id === INIT_ID) setUp(m.data);
    // An empty reply: the answer follows as a signal.
    else if (Array.isArray(m.data) && m.data.length === 2) settle(m.id, m.data[0], m.data[1]);
  } else if (m.type === SIGNAL && m.object === OBJECT) {
    const [a] = m.args;
    if (m.signal === resolvedSignal) answered(a);
    else if (m.signal === hostEventSignal) deliverEvent(a[0], a[1]);
  }
};
post({ type: INIT, id: INIT_ID });

function invoke(cmd, args) {
  return new Promise((resolve, reject) => {
    const id = nextCallId++;
    let argsText;
    try {
      // What has no JSON form (a function) counts as no arguments, as anything but an object does.
      argsText = JSON.stringify(args === undefined ? {} : args) ?? 'null';
    } catch (err) {
      reject(String(err && err.message ? err.message : err));
      return;
    }
    const cmdText = JSON.stringify(String(cmd));
    pending.set(id, { resolve, reject });
    if (invokeMethod >= 0) sendCall(id, cmdText, argsText);
    else queue.push([id, cmdText, argsText]);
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
