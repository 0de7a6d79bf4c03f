// A stand-in for the game operator's web API, for the end-to-end build: one HTTP server per provider
// on 127.0.0.1 (app codes from tests/e2e/endpoints.e2e.json, ports those of the run: ../lib/ports.mjs). It grants app tokens for
// known account tokens, lists bindings, hands out record-access tokens and serves record pages
// newest first, paged by seq_id. Switches turn chosen requests into the failures the program has to
// handle, and every request is logged with its arrival time so that tests can check order and pauses.
import { EventEmitter } from 'node:events';
import { createServer } from 'node:http';
import ENDPOINTS from '../endpoints.e2e.json' with { type: 'json' };
import { runPorts } from '../lib/ports.mjs';

export { ENDPOINTS };
export const PROVIDERS = /** @type {const} */ (['hypergryph', 'gryphline']);
export const CHARACTER_POOL_TYPES = ['E_CharacterGachaPoolType_Special', 'E_CharacterGachaPoolType_Standard', 'E_CharacterGachaPoolType_Beginner'];
export const RISK_CONTROL_BODY = '404 page not found';

const HOST = '127.0.0.1';
const now = () => performance.timeOrigin + performance.now();
const BINDING_APP_CODE = 'vaskmoor';

/** The ports the end-to-end build talks to in this run. */
export function defaultPort(provider) {
  return runPorts()[provider];
}

// ---- record fixtures -----------------------------------------------------------------------

const CHAR_POOLS = {
  E_CharacterGachaPoolType_Special: { poolId: 'special_1_0_1', poolName: '熔火灼痕' },
  E_CharacterGachaPoolType_Standard: { poolId: 'standard_1', poolName: '基础寻访' },
  E_CharacterGachaPoolType_Beginner: { poolId: 'beginner_1', poolName: '新手寻访' },
};

// `count` pulls newest first: sequence ids count up from `firstSeqId` (the newest has the highest),
// times one minute apart ending at `lastTs` (ms, sent as text); `item(n)` gives the rest of pull n.
/**
 * Writes the whole answer, head and body, one byte at a time, until it is out or the client goes;
 * the log entry counts the bytes sent and tells whether the client left before the last.
 */
function trickle(socket, answer, entry) {
  const body = Buffer.from(answer.body, 'utf8');
  const head = `HTTP/1.1 ${answer.status} OK\r\nContent-Type: ${answer.contentType}\r\nContent-Length: ${body.length}\r\nConnection: close\r\n\r\n`;
  const bytes = Buffer.concat([Buffer.from(head, 'latin1'), body]);
  entry.sent = 0;
  const timer = setInterval(() => {
    if (socket.destroyed || entry.sent >= bytes.length) {
      clearInterval(timer);
      if (!socket.destroyed) socket.end();
      return;
    }
    socket.write(bytes.subarray(entry.sent, ++entry.sent));
  }, answer.trickleMs);
  socket.once('close', () => {
    clearInterval(timer);
    if (entry.sent < bytes.length) entry.aborted = true;
  });
}

function makePulls(count, firstSeqId, lastTs, item) {
  return Array.from({ length: count }, (_, i) => {
    const n = count - 1 - i;
    return { seqId: String(firstSeqId + n), ...item(n), rarity: n % 10 === 9 ? 6 : n % 5 === 4 ? 5 : 4, gachaTs: String(lastTs - i * 60_000) };
  });
}

export function makeCharRecords(poolType, count, { firstSeqId = 1000, lastTs = 1_760_000_000_000, poolId, poolName } = {}) {
  const pool = CHAR_POOLS[poolType] ?? { poolId: 'special_1_0_1', poolName: poolType };
  return makePulls(count, firstSeqId, lastTs, (n) => ({
    poolId: poolId ?? pool.poolId,
    poolName: poolName ?? pool.poolName,
    charId: `chr_${String(n % 40).padStart(4, '0')}`,
    charName: `干员${n % 40}`,
    isNew: n < 3,
    isFree: false,
  }));
}

export function makeWeaponRecords(count, { firstSeqId = 5000, lastTs = 1_760_000_000_000, poolId = 'weponbox_1_0_1', poolName = '武器寻访' } = {}) {
  return makePulls(count, firstSeqId, lastTs, (n) => ({
    poolId,
    poolName,
    weaponId: `wpn_${String(n % 20).padStart(4, '0')}`,
    weaponName: `武器${n % 20}`,
    weaponType: n % 2 ? 'sword' : 'claymore',
    isNew: n < 2,
  }));
}

/**
 * The operator accounts each provider knows. One account per account token; records are kept per
 * server id of the account's roles.
 */
export function defaultFixture() {
  return {
    hypergryph: [
      {
        accountToken: 'e2e-account-token-hypergryph',
        uid: '10001',
        channelName: '官服',
        roles: [{ serverId: '1', roleId: '777', serverName: '天枢', nickName: '管理员', level: 42 }],
        records: {
          1: {
            char: {
              E_CharacterGachaPoolType_Special: makeCharRecords('E_CharacterGachaPoolType_Special', 12, { firstSeqId: 1000 }),
              E_CharacterGachaPoolType_Standard: makeCharRecords('E_CharacterGachaPoolType_Standard', 7, { firstSeqId: 2000 }),
              E_CharacterGachaPoolType_Beginner: [],
            },
            weapon: makeWeaponRecords(9, { firstSeqId: 5000 }),
          },
        },
      },
    ],
    gryphline: [
      {
        accountToken: 'e2e-account-token-gryphline',
        uid: '20001',
        channelName: 'Global',
        roles: [{ serverId: '2', roleId: '678', serverName: 'Asia', nickName: 'Endmin', level: 30 }],
        records: {
          2: {
            char: {
              E_CharacterGachaPoolType_Special: makeCharRecords('E_CharacterGachaPoolType_Special', 3, { firstSeqId: 3000 }),
              E_CharacterGachaPoolType_Standard: [],
              E_CharacterGachaPoolType_Beginner: makeCharRecords('E_CharacterGachaPoolType_Beginner', 2, { firstSeqId: 4000 }),
            },
            weapon: [],
          },
        },
      },
    ],
  };
}

const bySeqDesc = (a, b) => {
  const x = BigInt(a.seqId);
  const y = BigInt(b.seqId);
  return x < y ? 1 : x > y ? -1 : 0;
};

// ---- the server ----------------------------------------------------------------------------

const ENDPOINT_OF = {
  'POST /user/oauth2/v2/grant': 'grant',
  'GET /account/binding/v1/binding_list': 'bindingList',
  'POST /account/binding/v1/u8_token_by_uid': 'u8Token',
  'GET /api/record/char': 'charRecords',
  'GET /api/record/weapon': 'weaponRecords',
};
const PATHS = new Set(Object.keys(ENDPOINT_OF).map((k) => k.split(' ')[1]));

const running = new Set();

class FakeOperator extends EventEmitter {
  constructor({ pageSize = 5, fixture = defaultFixture() } = {}) {
    super();
    this.pageSize = pageSize;
    /** Every request in arrival order. */
    this.servers = {};
    this.tokenCounter = 0;
    this.fixture = structuredClone(fixture);
    this.reset();
  }

  /** Back to the starting accounts and records; no tokens issued, no switches, nothing held, an empty log. */
  reset() {
    // Nothing stays held: a held answer goes out as things stood.
    this.release();
    this.accounts = {};
    this.appTokens = {};
    this.u8Tokens = {};
    for (const p of PROVIDERS) {
      this.accounts[p] = [];
      this.appTokens[p] = new Map();
      this.u8Tokens[p] = new Map();
      for (const a of this.fixture[p] ?? []) this.addAccount(p, a);
    }
    this.faults = [];
    this.log = [];
  }

  // -- fixture -------------------------------------------------------------------------------

  /** Adds an operator account ({accountToken, uid, channelName, roles, records}). */
  addAccount(provider, account) {
    const copy = structuredClone(account);
    copy.records ??= {};
    for (const server of Object.values(copy.records)) {
      server.char ??= {};
      for (const t of CHARACTER_POOL_TYPES) server.char[t] = [...(server.char[t] ?? [])].sort(bySeqDesc);
      server.weapon = [...(server.weapon ?? [])].sort(bySeqDesc);
    }
    this.accounts[provider].push(copy);
    return copy;
  }

  account(provider, uid) {
    const a = this.accounts[provider].find((x) => x.uid === uid);
    if (!a) throw new Error(`no fake account ${uid} at ${provider}`);
    return a;
  }

  /** New pulls after the first import: `kind` is a character pool type or "weapon". */
  addRecords(provider, uid, serverId, kind, items) {
    const a = this.account(provider, uid);
    const server = (a.records[serverId] ??= { char: Object.fromEntries(CHARACTER_POOL_TYPES.map((t) => [t, []])), weapon: [] });
    if (kind === 'weapon') server.weapon = [...items, ...server.weapon].sort(bySeqDesc);
    else server.char[kind] = [...items, ...(server.char[kind] ?? [])].sort(bySeqDesc);
  }

  /** Serves a web page of the operator's site (GET only), e.g. the pages the account help links to. */
  servePage(provider, pathname, { contentType, body }) {
    ((this.webPages ??= {})[provider] ??= new Map()).set(pathname, { contentType, body });
  }

  /** Forgets every app token and record-access token issued so far (they answer as expired). */
  expireTokens(provider) {
    for (const p of provider ? [provider] : PROVIDERS) {
      this.appTokens[p].clear();
      this.u8Tokens[p].clear();
    }
  }

  /** An app token as the grant would give it, for tests that start from a signed-in program. */
  issueAppToken(provider, uid) {
    const token = `app-${provider}-${uid}-${++this.tokenCounter}`;
    this.appTokens[provider].set(token, this.account(provider, uid));
    return token;
  }

  issuedAppTokens(provider) {
    return [...this.appTokens[provider].keys()];
  }

  issuedU8Tokens(provider) {
    return [...this.u8Tokens[provider].keys()];
  }

  // -- switches ------------------------------------------------------------------------------

  /**
   * Makes matching requests fail. `endpoint`: "grant", "bindingList", "u8Token", "charRecords",
   * "weaponRecords" or "*". `fault.kind`: "riskControl" (status 404 or 200, body "404 page not
   * found" or `body`), "status" (that status, `body` text or JSON), "json" (status and any JSON
   * body, e.g. a non-zero code), "apiCode" (HTTP 200 with `code` and `msg`), "notJson",
   * "slow" (`delayMs`, then the normal answer), "gate" (the normal answer once `release()` is
   * called), "hangup" (the connection is dropped), "trickle"
   * (the normal answer, head and body, one byte every `everyMs`, default 2000), "noCursor"
   * and "sameCursor" (record pages that promise more without a usable cursor), "hasMore" (the
   * normal record page with `value` as its hasMore, e.g. the text "false"). Any fault may carry
   * `delayMs`. `when`: `provider`, `poolType`, `cursor` (true: only requests with seq_id, false:
   * only without), `skip` (matching requests let through first), `times` (how many to fail;
   * default all).
   */
  fault(endpoint, fault, when = {}) {
    const entry = { endpoint, fault, skip: when.skip ?? 0, times: when.times ?? Infinity, when };
    this.faults.push(entry);
    return () => this.faults.splice(this.faults.indexOf(entry) >>> 0, 1);
  }

  clearFaults() {
    this.faults = [];
  }

  /** Lets every answer a "gate" holds go out; answers how many there were. */
  release() {
    const held = this.held ?? [];
    this.held = [];
    for (const go of held) go();
    return held.length;
  }

  takeFault(provider, endpoint, query) {
    for (const f of this.faults) {
      if (f.times <= 0) continue;
      if (f.endpoint !== '*' && f.endpoint !== endpoint) continue;
      if (f.when.provider && f.when.provider !== provider) continue;
      if (f.when.poolType && f.when.poolType !== query.get('pool_type')) continue;
      if (f.when.cursor !== undefined && f.when.cursor !== query.has('seq_id')) continue;
      if (f.skip > 0) {
        f.skip--;
        continue;
      }
      f.times--;
      return f.fault;
    }
    return undefined;
  }

  // -- request log ---------------------------------------------------------------------------

  /** Logged requests, optionally of one endpoint or matching a predicate. */
  requests(filter) {
    if (!filter) return [...this.log];
    return this.log.filter(typeof filter === 'function' ? filter : (r) => r.endpoint === filter);
  }

  clearLog() {
    this.log = [];
  }

  /** Resolves with the first logged request (past or future) that matches. */
  waitForRequest(filter, timeoutMs = 30_000) {
    const match = typeof filter === 'function' ? filter : (r) => r.endpoint === filter;
    const found = this.log.find(match);
    if (found) return Promise.resolve(found);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.off('request', onRequest);
        reject(new Error('timed out waiting for a request to the fake operator'));
      }, timeoutMs);
      const onRequest = (r) => {
        if (!match(r)) return;
        clearTimeout(timer);
        this.off('request', onRequest);
        resolve(r);
      };
      this.on('request', onRequest);
    });
  }

  origin(provider) {
    return `http://${HOST}:${this.servers[provider].address().port}`;
  }

  // -- serving -------------------------------------------------------------------------------

  async listen(ports) {
    for (const provider of PROVIDERS) {
      const server = createServer((req, res) => this.handle(provider, req, res));
      await new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(ports[provider], HOST, () => {
          server.off('error', reject);
          resolve();
        });
      });
      this.servers[provider] = server;
    }
  }

  async stop() {
    running.delete(this);
    await Promise.all(
      Object.values(this.servers).map(
        (s) =>
          new Promise((resolve) => {
            s.close(() => resolve());
            s.closeAllConnections();
          }),
      ),
    );
    this.servers = {};
  }

  handle(provider, req, res) {
    const chunks = [];
    const at = now();
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const { entry, answered } = this.receive(
        provider,
        { method: req.method, url: req.url, headers: req.headers, body: Buffer.concat(chunks).toString('utf8') },
        at,
      );
      // Dropped and trickled answers end their connection themselves.
      let own = false;
      res.on('close', () => {
        if (!own && !res.writableFinished) entry.aborted = true;
      });
      const answer = await answered;
      if (entry.aborted) return;
      own = answer === null || !!answer.trickleMs;
      if (answer === null) return req.socket.destroy();
      if (answer.trickleMs) return trickle(req.socket, answer, entry);
      res.writeHead(answer.status, { 'Content-Type': answer.contentType });
      res.end(answer.body);
    });
  }

  /**
   * Answers one request ({method, url: path and query, headers with lower-case names, body text})
   * as the provider's server would: {status, contentType, body}, or null for a dropped connection.
   */
  respond(provider, request, at = now()) {
    return this.receive(provider, request, at).answered;
  }

  /** Logs the request and answers its log entry beside the answer to come. */
  receive(provider, request, at) {
    const url = new URL(request.url, 'http://fake');
    const endpoint = ENDPOINT_OF[`${request.method} ${url.pathname}`] ?? null;
    const headers = { 'user-agent': request.headers['user-agent'] ?? null, 'content-type': request.headers['content-type'] ?? null };
    const entry = {
      provider,
      at,
      method: request.method,
      path: url.pathname,
      search: url.search,
      query: [...url.searchParams],
      headers,
      body: request.body ?? '',
      endpoint,
      fault: null,
      status: null,
      answeredAt: null,
      sent: null,
      aborted: false,
    };
    this.log.push(entry);
    this.emit('request', entry);
    const fault = endpoint ? this.takeFault(provider, endpoint, url.searchParams) : undefined;
    entry.fault = fault?.kind ?? null;
    let result = null;
    const answer = (status, body, type) => {
      entry.status = status;
      const text = typeof body === 'string' ? body : JSON.stringify(body);
      result = { status, contentType: type ?? (typeof body === 'string' ? 'text/plain; charset=utf-8' : 'application/json; charset=utf-8'), body: text };
    };
    const run = () => {
      try {
        if (!endpoint) {
          const page = request.method === 'GET' ? this.webPages?.[provider]?.get(url.pathname) : undefined;
          if (page) answer(200, page.body, page.contentType);
          // Else what the operator's front server says to any unknown address.
          else if (PATHS.has(url.pathname)) answer(405, 'method not allowed');
          else answer(404, RISK_CONTROL_BODY);
        } else if (!(fault && this.answerFault(fault, endpoint, answer))) {
          this.answerNormally(provider, endpoint, url.searchParams, entry.body, headers, answer, fault);
        }
      } catch (err) {
        answer(500, { status: 500, msg: `fake operator: ${err.message}` });
      }
      entry.answeredAt = now();
      if (result && fault?.kind === 'trickle') result.trickleMs = fault.everyMs ?? 2000;
      return result;
    };
    const go = fault?.kind === 'gate' ? () => new Promise((resolve) => this.held.push(() => resolve(run()))) : run;
    const delay = fault?.delayMs ?? 0;
    const answered = delay > 0 ? new Promise((resolve) => setTimeout(() => resolve(go()), delay)) : Promise.resolve(go());
    return { entry, answered };
  }

  /**
   * A fetch function that answers in-process, without a socket, for unit tests of page code:
   * addresses on an origin of `endpoints.operator[provider].hosts` go to that provider. A dropped
   * connection rejects like the platform's fetch.
   */
  fetcher(endpoints = ENDPOINTS) {
    const providerOf = new Map();
    for (const p of PROVIDERS) for (const origin of Object.values(endpoints.operator[p].hosts)) providerOf.set(new URL(origin).origin, p);
    return async (input, init = {}) => {
      const url = new URL(typeof input === 'string' ? input : input.url ?? String(input));
      const provider = providerOf.get(url.origin);
      if (!provider) throw new TypeError(`fake operator: no provider at ${url.origin}`);
      const headers = Object.fromEntries(Object.entries(init.headers ?? {}).map(([k, v]) => [k.toLowerCase(), v]));
      const answer = await this.respond(provider, { method: init.method ?? 'GET', url: url.pathname + url.search, headers, body: init.body ?? '' });
      if (answer === null) throw new TypeError('fetch failed');
      return new Response(answer.body, { status: answer.status, headers: { 'Content-Type': answer.contentType } });
    };
  }

  /** True when the fault answered the request itself. */
  answerFault(fault, endpoint, answer) {
    switch (fault.kind) {
      case 'riskControl':
        answer(fault.status ?? 404, fault.body ?? RISK_CONTROL_BODY);
        return true;
      case 'status':
        answer(fault.status, fault.body ?? { status: fault.status, msg: 'fake failure' });
        return true;
      case 'json':
        answer(fault.status ?? 200, fault.body);
        return true;
      case 'apiCode': {
        const field = endpoint === 'charRecords' || endpoint === 'weaponRecords' ? 'code' : 'status';
        answer(200, { [field]: fault.code, msg: fault.msg ?? 'fake api error', data: null });
        return true;
      }
      case 'notJson':
        answer(fault.status ?? 200, fault.body ?? '<html><body>502 Bad Gateway</body></html>', 'text/html; charset=utf-8');
        return true;
      case 'hangup':
        return true;
      case 'slow':
      case 'gate':
      case 'trickle':
      case 'noCursor':
      case 'sameCursor':
      case 'hasMore':
        return false;
      default:
        throw new Error(`unknown fault kind ${fault.kind}`);
    }
  }

  answerNormally(provider, endpoint, query, bodyText, headers, answer, fault) {
    const config = ENDPOINTS.operator[provider];
    const needJson = () => {
      if (!(headers['content-type'] ?? '').startsWith('application/json')) return [undefined, 'Content-Type must be application/json'];
      try {
        return [JSON.parse(bodyText), undefined];
      } catch {
        return [undefined, 'body is not JSON'];
      }
    };
    const bad = (msg) => answer(400, { status: 400, msg });

    if (endpoint === 'grant') {
      const [body, problem] = needJson();
      if (problem) return bad(problem);
      if (body.type !== 1) return bad('type must be 1');
      if (body.appCode !== config.appCode) return bad('unknown appCode');
      const account = this.accounts[provider].find((a) => a.accountToken === body.token);
      if (!account) return answer(401, { status: 3, msg: '登录已过期，请重新登录' });
      return answer(200, { status: 0, msg: 'OK', data: { token: this.issueAppToken(provider, account.uid) } });
    }

    if (endpoint === 'bindingList') {
      if (query.get('appCode') !== BINDING_APP_CODE) return bad('unknown appCode');
      const account = this.appTokens[provider].get(query.get('token') ?? '');
      if (!account) return answer(401, { status: 3, msg: '登录已过期，请重新登录' });
      return answer(200, {
        status: 0,
        msg: 'OK',
        data: {
          list: [
            { appCode: 'other-game', appName: '另一款游戏', bindingList: [] },
            {
              appCode: BINDING_APP_CODE,
              appName: 'Vaskmoor',
              bindingList: [{ uid: account.uid, channelName: account.channelName, roles: account.roles }],
            },
          ],
        },
      });
    }

    if (endpoint === 'u8Token') {
      const [body, problem] = needJson();
      if (problem) return bad(problem);
      const account = this.appTokens[provider].get(body.token ?? '');
      if (!account) return answer(401, { status: 3, msg: '登录已过期，请重新登录' });
      if (body.uid !== account.uid) return answer(403, { status: 4, msg: 'uid does not belong to this token' });
      const token = `u8-${provider}-${account.uid}-${++this.tokenCounter}`;
      this.u8Tokens[provider].set(token, account);
      return answer(200, { status: 0, msg: 'OK', data: { token } });
    }

    // Record pages.
    const poolType = query.get('pool_type');
    if (!query.get('lang')) return bad('lang missing');
    const serverId = query.get('server_id');
    if (!serverId) return bad('server_id missing');
    if (endpoint === 'charRecords' && !CHARACTER_POOL_TYPES.includes(poolType ?? '')) return bad('unknown pool_type');
    const cursor = query.get('seq_id');
    if (cursor !== null && !/^\d+$/.test(cursor)) return bad('seq_id must be digits');
    const account = this.u8Tokens[provider].get(query.get('token') ?? '');
    if (!account) return answer(200, { code: 3, msg: 'token invalid', data: null });
    const server = account.records[serverId];
    const items = (endpoint === 'charRecords' ? server?.char[poolType] : server?.weapon) ?? [];

    if (fault?.kind === 'sameCursor') {
      return answer(200, { code: 0, msg: '', data: { list: items.slice(0, this.pageSize), hasMore: true } });
    }
    const rest = cursor === null ? items : items.filter((i) => BigInt(i.seqId) < BigInt(cursor));
    const list = rest.slice(0, this.pageSize);
    const hasMore = rest.length > list.length;
    if (fault?.kind === 'noCursor') {
      const copy = list.map((i) => ({ ...i }));
      if (copy.length > 0) delete copy[copy.length - 1].seqId;
      return answer(200, { code: 0, msg: '', data: { list: copy, hasMore: true } });
    }
    if (fault?.kind === 'hasMore') return answer(200, { code: 0, msg: '', data: { list, hasMore: fault.value } });
    return answer(200, { code: 0, msg: '', data: { list, hasMore } });
  }
}

/** A fake operator that does not listen: use its `fetcher()` in unit tests. */
export function create(options = {}) {
  return new FakeOperator(options);
}

/**
 * Starts both providers' servers. `ports` (default: the run's, see ../lib/ports.mjs; 0 picks a free
 * one), `pageSize` (records per page, default 5), `fixture` (accounts per provider, default
 * `defaultFixture()`).
 */
export async function start(options = {}) {
  const fake = new FakeOperator(options);
  const ports = Object.fromEntries(PROVIDERS.map((p) => [p, options.ports?.[p] ?? defaultPort(p)]));
  try {
    await fake.listen(ports);
  } catch (err) {
    await fake.stop();
    throw err;
  }
  running.add(fake);
  return fake;
}

/** Stops the given fake operator, or every one started by this process. */
export async function stop(fake) {
  if (fake) return fake.stop();
  await Promise.all([...running].map((f) => f.stop()));
}
