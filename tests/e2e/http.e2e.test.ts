import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { EchoServer, TRICKLE_BYTES } from './lib/echo-server';
import { Display, freePort, launch, runPorts, waitFor, within, type AppProcess } from './lib/harness';

// The local cloud service's port (3011 as built, moved for this run) is on the allow-list under
// 127.0.0.1 and localhost; another free port is not.
const ALLOWED_PORT = runPorts().localCloud;
const REFUSED_PORT = await freePort();
const REFUSAL = 'url not allowed on the configured scope: ';
// The whole-answer deadline of this run (the release build has 60 s).
const DEADLINE_MS = 5000;
// How long a case waits for a request to end: short of the 30 s idle limit and of the release
// build's deadline, so that within it only this run's deadline can end one.
const PATIENCE_MS = 25_000;

let display: Display;
let app: AppProcess;
let allowed: EchoServer;
let refused: EchoServer;
/** Every error text the program answered, to check that none carries a query string. */
const errors: string[] = [];

interface Answer {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  body: string;
  bytes: number[];
}

/** One whole exchange from the main window: fetch, fetch_send, fetch_read_body. */
async function request(clientConfig: Record<string, unknown>): Promise<['ok', Answer] | ['err', string]> {
  const page = await app.page('main');
  const result = (await page.evaluate(async (config) => {
    const host = window.__QLMR_HOST__!;
    try {
      const rid = await host.invoke('plugin:http|fetch', { clientConfig: config });
      const head = (await host.invoke('plugin:http|fetch_send', { rid })) as Omit<Answer, 'body' | 'bytes'> & { rid: number };
      const data = (await host.invoke('plugin:http|fetch_read_body', { rid: head.rid })) as string;
      const bytes = Array.from(atob(data), (c) => c.charCodeAt(0));
      const { rid: _, ...rest } = head;
      return ['ok', { ...rest, bytes, body: new TextDecoder().decode(new Uint8Array(bytes)) }];
    } catch (e) {
      return ['err', e instanceof Error ? e.message : String(e)];
    }
  }, clientConfig)) as ['ok', Answer] | ['err', string];
  if (result[0] === 'err') errors.push(result[1]);
  return result;
}

function get(url: string, extra: Record<string, unknown> = {}) {
  return request({ method: 'GET', url, headers: [], data: null, ...extra });
}

const base64 = (text: string) => Buffer.from(text, 'utf8').toString('base64');
const header = (a: Answer, name: string) => a.headers.find(([n]) => n.toLowerCase() === name)?.[1];

beforeAll(async () => {
  allowed = await EchoServer.start(ALLOWED_PORT);
  refused = await EchoServer.start(REFUSED_PORT);
  display = await Display.start();
  app = await launch(display, { env: { QLMR_E2E_HTTP_DEADLINE_MS: String(DEADLINE_MS) } });
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
  await allowed?.stop();
  await refused?.stop();
});

beforeEach(() => {
  allowed.seen.length = 0;
  refused.seen.length = 0;
});

describe('requests on the allow-list', () => {
  it('sends method, headers and body and answers status, headers, address and body', async () => {
    const [kind, answer] = await request({
      method: 'POST',
      url: `http://127.0.0.1:${ALLOWED_PORT}/echo?token=t0k3n&lang=zh-cn`,
      headers: [['content-type', 'application/json'], ['x-quill', 'a b']],
      data: base64('{"名":"值"}'),
    });
    expect(kind).toBe('ok');
    const a = answer as Answer;
    expect(a.status).toBe(200);
    expect(a.statusText).toBe('OK');
    expect(a.url).toBe(`http://127.0.0.1:${ALLOWED_PORT}/echo?token=t0k3n&lang=zh-cn`);
    expect(header(a, 'x-echo')).toBe('yes');
    const echoed = JSON.parse(a.body);
    expect(echoed.method).toBe('POST');
    expect(echoed.url).toBe('/echo?token=t0k3n&lang=zh-cn');
    expect(echoed.headers['x-quill']).toBe('a b');
    expect(echoed.headers['content-type']).toBe('application/json');
    expect(echoed.body).toBe('{"名":"值"}');
  });

  it('answers error statuses as responses and carries binary bodies intact', async () => {
    const [, notFound] = await get(`http://127.0.0.1:${ALLOWED_PORT}/status/404?token=x`);
    expect(notFound).toMatchObject({ status: 404, statusText: 'Not Found', body: 'status 404' });
    const [, server] = await get(`http://127.0.0.1:${ALLOWED_PORT}/status/503`);
    expect(server).toMatchObject({ status: 503, body: 'status 503' });
    const [, bytes] = await get(`http://127.0.0.1:${ALLOWED_PORT}/bytes`);
    expect((bytes as Answer).bytes).toEqual(Array.from({ length: 256 }, (_, i) => i));
    const [, head] = await request({ method: 'HEAD', url: `http://127.0.0.1:${ALLOWED_PORT}/echo`, headers: [], data: null });
    expect(head).toMatchObject({ status: 200, body: '' });
  });

  it('admits the same peer written with another case and under localhost', async () => {
    for (const url of [`http://localhost:${ALLOWED_PORT}/echo`, `HTTP://LOCALHOST:${ALLOWED_PORT}/echo`, `http://127.0.0.1:${ALLOWED_PORT}/a/../echo`]) {
      const [kind, a] = await get(url);
      expect(kind, url).toBe('ok');
      const echoed = JSON.parse((a as Answer).body);
      expect(echoed.url).toBe('/echo');
      // The cookie each earlier answer set is not sent back: requests keep no state.
      expect(echoed.headers.cookie).toBeUndefined();
    }
  });
});

describe('refused addresses', () => {
  it('refuses every address outside the allow-list before anything is sent', async () => {
    const cases: [string, string][] = [
      [`http://127.0.0.1:${REFUSED_PORT}/echo?token=abc`, `http://127.0.0.1:${REFUSED_PORT}/echo`],
      [`http://localhost:${REFUSED_PORT}/echo`, `http://localhost:${REFUSED_PORT}/echo`],
      [`https://127.0.0.1:${ALLOWED_PORT}/echo?token=abc`, `https://127.0.0.1:${ALLOWED_PORT}/echo`],
      [`https://localhost:${ALLOWED_PORT}/api/health`, `https://localhost:${ALLOWED_PORT}/api/health`],
      [`http://127.0.0.1/echo`, `http://127.0.0.1/echo`],
      // Texts never carry user-info, which may be a name and a password.
      [`http://127.0.0.1:${ALLOWED_PORT}@127.0.0.1:${REFUSED_PORT}/echo`, `http://127.0.0.1:${REFUSED_PORT}/echo`],
      [`http://user:pw@127.0.0.1:${ALLOWED_PORT}/echo`, `http://127.0.0.1:${ALLOWED_PORT}/echo`],
      [`http://127.0.0.1:${ALLOWED_PORT}\\@127.0.0.1:${REFUSED_PORT}/echo`, `http://127.0.0.1:${REFUSED_PORT}/echo`],
      [`http://127.0.0.1:${REFUSED_PORT}#@127.0.0.1:${ALLOWED_PORT}/echo`, `http://127.0.0.1:${REFUSED_PORT}#@127.0.0.1:${ALLOWED_PORT}/echo`],
      [`HTTP://LOCALHOST:${REFUSED_PORT}/echo`, `HTTP://LOCALHOST:${REFUSED_PORT}/echo`],
      ['file:///etc/hostname', 'file:///etc/hostname'],
      ['/echo?token=abc', '/echo'],
    ];
    for (const [url, shown] of cases) {
      expect(await get(url), url).toEqual(['err', REFUSAL + shown]);
    }
    expect(refused.seen).toEqual([]);
    expect(allowed.seen).toEqual([]);
  });

  it('is refused to a window without the grant', async () => {
    expect(await app.invoke('tray-menu', 'plugin:http|fetch', { clientConfig: { method: 'GET', url: `${allowed.origin}/echo`, headers: [], data: null } })).toEqual([
      'err',
      'Command plugin:http|fetch not allowed by ACL',
    ]);
    expect(allowed.seen).toEqual([]);
  });
});

describe('redirects', () => {
  it('follows redirects that stay on the allow-list', async () => {
    const target = encodeURIComponent(`http://localhost:${ALLOWED_PORT}/echo?step=2`);
    const [kind, a] = await get(`http://127.0.0.1:${ALLOWED_PORT}/redirect?to=${target}`);
    expect(kind).toBe('ok');
    expect((a as Answer).status).toBe(200);
    expect((a as Answer).url).toBe(`http://localhost:${ALLOWED_PORT}/echo?step=2`);
    const [, relative] = await get(`http://127.0.0.1:${ALLOWED_PORT}/redirect?to=${encodeURIComponent('/status/201')}`);
    expect(relative).toMatchObject({ status: 201, url: `http://127.0.0.1:${ALLOWED_PORT}/status/201` });
  });

  it('refuses a redirect that leaves the allow-list without requesting its target', async () => {
    for (const [to, shown] of [
      [`http://127.0.0.1:${REFUSED_PORT}/echo?token=secret`, `http://127.0.0.1:${REFUSED_PORT}/echo`],
      [`http://x:y@127.0.0.1:${ALLOWED_PORT}/echo?token=secret`, `http://127.0.0.1:${ALLOWED_PORT}/echo`],
    ]) {
      const answer = await get(`http://127.0.0.1:${ALLOWED_PORT}/redirect?to=${encodeURIComponent(to)}`);
      expect(answer).toEqual(['err', REFUSAL + shown]);
    }
    expect(refused.seen).toEqual([]);
    expect(allowed.requestsTo('/echo')).toEqual([]);
  });

  it('follows up to ten redirects and ends a longer chain or a loop with an error naming the limit', async () => {
    const chain = (hops: number): string => (hops === 0 ? '/echo' : `/redirect?to=${encodeURIComponent(chain(hops - 1))}`);
    const [kind, ten] = await get(`${allowed.origin}${chain(10)}`);
    expect(kind).toBe('ok');
    expect(ten).toMatchObject({ status: 200, url: `${allowed.origin}/echo` });
    const tooMany = `error sending request for url (${allowed.origin}/redirect): too many redirects (the limit is 10)`;
    expect(await get(`${allowed.origin}${chain(11)}`)).toEqual(['err', tooMany]);
    expect(await get(`${allowed.origin}/loop?token=abc`)).toEqual(['err', `error sending request for url (${allowed.origin}/loop): too many redirects (the limit is 10)`]);
    expect(allowed.requestsTo('/loop')).toHaveLength(11);
  });
});

describe('cancelling', () => {
  it('cancels a request that waits for its answer', async () => {
    const page = await app.page('main');
    const outcome = page.evaluate(async (url) => {
      const host = window.__QLMR_HOST__!;
      const rid = await host.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url, headers: [], data: null } });
      (window as unknown as { rid: unknown }).rid = rid;
      try {
        return ['ok', await host.invoke('plugin:http|fetch_send', { rid })];
      } catch (e) {
        return ['err', String(e)];
      }
    }, `${allowed.origin}/hang?token=abc`);
    await waitFor('the request at the server', () => allowed.requestsTo('/hang').length === 1);
    expect(await page.evaluate(() => window.__QLMR_HOST__!.invoke('plugin:http|fetch_cancel', { rid: (window as unknown as { rid: unknown }).rid }))).toBeNull();
    expect(await outcome).toEqual(['err', 'request cancelled']);
    await waitFor('the connection to close', () => allowed.requestsTo('/hang')[0].aborted);
  });

  it('cancels the reading of a body and frees its id', async () => {
    const page = await app.page('main');
    const head = (await page.evaluate(async (url) => {
      const host = window.__QLMR_HOST__!;
      const rid = await host.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url, headers: [], data: null } });
      const answer = (await host.invoke('plugin:http|fetch_send', { rid })) as { status: number; rid: number };
      const w = window as unknown as { reading: Promise<unknown> };
      w.reading = host.invoke('plugin:http|fetch_read_body', { rid: answer.rid }).then(
        (v) => ['ok', v],
        (e) => ['err', String(e)],
      );
      return answer;
    }, `${allowed.origin}/slow-body`)) as { status: number; rid: number };
    expect(head.status).toBe(200);
    expect(await app.invoke('main', 'plugin:http|fetch_cancel_body', { rid: head.rid })).toEqual(['ok', null]);
    expect(await page.evaluate(() => (window as unknown as { reading: Promise<unknown> }).reading)).toEqual(['err', 'request cancelled']);
    await waitFor('the connection to close', () => allowed.requestsTo('/slow-body')[0].aborted);
    expect(await app.invoke('main', 'plugin:http|fetch_read_body', { rid: head.rid })).toEqual(['err', `unknown request id ${head.rid}`]);
  });
});

describe('bounded answers', () => {
  const TOO_LARGE = 'response body larger than the limit of 64 MiB (67108864 bytes)';

  it('refuses a 400 MB body with a clear error, announced or not, and the window still answers', async () => {
    expect(await get(`${allowed.origin}/huge?length&token=abc`)).toEqual(['err', `error reading response body for url (${allowed.origin}/huge): ${TOO_LARGE}`]);
    expect(await get(`${allowed.origin}/huge`)).toEqual(['err', `error reading response body for url (${allowed.origin}/huge): ${TOO_LARGE}`]);
    // Reading stopped there: the server could not send the rest.
    await waitFor('both answers to be broken off', () => allowed.requestsTo('/huge').every((r) => r.aborted));
    const [kind, echo] = await get(`${allowed.origin}/echo`);
    expect(kind).toBe('ok');
    expect((echo as Answer).status).toBe(200);
    expect(await app.invoke('main', 'plugin:app|version')).toEqual(['ok', '0.4.1']);
  });

  it('ends an answer that trickles, or never comes, at the deadline for the whole answer', async () => {
    const started = Date.now();
    const trickled = await within('the trickling answer', PATIENCE_MS, get(`${allowed.origin}/trickle`));
    expect(trickled).toEqual(['err', `error reading response body for url (${allowed.origin}/trickle): operation timed out`]);
    expect(Date.now() - started).toBeGreaterThanOrEqual(DEADLINE_MS - 300);
    // The program broke the answer off: the server was far from its end, and a byte came every 2 s.
    await waitFor('the trickle to be broken off', () => allowed.requestsTo('/trickle')[0].aborted);
    expect(allowed.requestsTo('/trickle')[0].sent).toBeLessThan(TRICKLE_BYTES);

    const hung = await within('the unanswered request', PATIENCE_MS, get(`${allowed.origin}/hang`));
    expect(hung).toEqual(['err', `error sending request for url (${allowed.origin}/hang): operation timed out`]);
    await waitFor('the unanswered request to be given up', () => allowed.requestsTo('/hang')[0].aborted);
  });
});

describe('failures', () => {
  it('reports network failures with the address cut at its query string', async () => {
    // On the allow-list, but nothing listens there during this test.
    const [kind, text] = await get(`http://127.0.0.1:${runPorts().cloud}/api/records?token=s3cr3t&uid=1`);
    expect(kind).toBe('err');
    expect(text).toMatch(new RegExp(`^error sending request for url \\(http://127\\.0\\.0\\.1:${runPorts().cloud}/api/records\\): Connection refused`));
    const [bodyKind, bodyText] = await get(`${allowed.origin}/broken-body?token=s3cr3t`);
    expect(bodyKind).toBe('err');
    expect(bodyText).toMatch(new RegExp(`^error reading response body for url \\(${allowed.origin.replace(/\./g, '\\.')}/broken-body\\): `));
  });

  it('never puts a query string or user-info into an error text or a log line', async () => {
    expect(errors.length).toBeGreaterThan(10);
    for (const text of errors) expect(text).not.toMatch(/token=|\?|user:pw|x:y@/);
    expect(app.stderr + app.stdout).not.toMatch(/token=|user:pw|x:y@/);
  });
});
