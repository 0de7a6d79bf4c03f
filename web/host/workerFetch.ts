// A same-origin fetch for workers. This web view's fetch cannot reach the application's own
// scheme, while XMLHttpRequest can; the bridge script gives windows such a fetch, and workers
// (which the bridge never reaches) install this one. Other addresses keep the built-in fetch.

interface FetchScope {
  fetch: typeof fetch;
  location: { href: string; origin: string };
}

/** Reads the application's own files (GET and HEAD) over XMLHttpRequest. */
export function installSameOriginFetch(scope: FetchScope = self as unknown as FetchScope): void {
  const builtIn = scope.fetch.bind(scope);
  scope.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
    const request = input instanceof Request ? input : null;
    const url = new URL(request ? request.url : String(input instanceof URL ? input.href : input), scope.location.href);
    const method = (init?.method ?? request?.method ?? 'GET').toUpperCase();
    if (url.origin !== scope.location.origin || (method !== 'GET' && method !== 'HEAD')) return builtIn(input, init);
    return new Promise<Response>((resolve, reject) => {
      const xhr = new XMLHttpRequest();
      xhr.open(method, url.href, true);
      xhr.responseType = 'arraybuffer';
      xhr.onload = () => {
        const status = xhr.status || 200;
        const empty = method === 'HEAD' || status === 204 || status === 304;
        resolve(new Response(empty ? null : (xhr.response as ArrayBuffer), { status, statusText: xhr.statusText }));
      };
      xhr.onerror = () => reject(new TypeError('Failed to fetch'));
      xhr.send();
    });
  };
}
