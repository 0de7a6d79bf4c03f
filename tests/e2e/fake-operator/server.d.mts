import type { EventEmitter } from 'node:events';
import type { CharPoolRecordItem, WeaponPoolRecordItem } from '../../../web/records/api/types';

export type Provider = 'hypergryph' | 'gryphline';
export type Endpoint = 'grant' | 'bindingList' | 'u8Token' | 'charRecords' | 'weaponRecords';
export type CharacterPoolType = 'E_CharacterGachaPoolType_Special' | 'E_CharacterGachaPoolType_Standard' | 'E_CharacterGachaPoolType_Beginner';

export const ENDPOINTS: {
  operator: Record<Provider, { appCode: string; hosts: Record<'accountService' | 'bindingService' | 'recordWebview' | 'userCenter' | 'webApi', string> }>;
};
export const PROVIDERS: readonly Provider[];
export const CHARACTER_POOL_TYPES: CharacterPoolType[];
export const RISK_CONTROL_BODY: string;
export function defaultPort(provider: Provider): number;

// The fake serves the items in the operator's own format, with sequence ids and times as text.
export type CharRecord = CharPoolRecordItem & { gachaTs: string };
export type WeaponRecord = WeaponPoolRecordItem & { gachaTs: string };
export interface RecordOptions {
  firstSeqId?: number;
  lastTs?: number;
  poolId?: string;
  poolName?: string;
}
export function makeCharRecords(poolType: CharacterPoolType, count: number, options?: RecordOptions): CharRecord[];
export function makeWeaponRecords(count: number, options?: RecordOptions): WeaponRecord[];

export interface FakeRole {
  serverId: string;
  roleId: string;
  serverName?: string;
  nickName?: string;
  level?: number;
}
export interface FakeAccount {
  accountToken: string;
  uid: string;
  channelName: string;
  roles: FakeRole[];
  /** Keyed by server id. */
  records?: Record<string, { char?: Partial<Record<CharacterPoolType, CharRecord[]>>; weapon?: WeaponRecord[] }>;
}
export type Fixture = Partial<Record<Provider, FakeAccount[]>>;
export function defaultFixture(): Record<Provider, FakeAccount[]>;

export type Fault =
  | { kind: 'riskControl'; status?: 404 | 200; body?: string; delayMs?: number }
  | { kind: 'status'; status: number; body?: unknown; delayMs?: number }
  | { kind: 'json'; status?: number; body: unknown; delayMs?: number }
  | { kind: 'apiCode'; code: unknown; msg?: string; delayMs?: number }
  | { kind: 'notJson'; status?: number; body?: string; delayMs?: number }
  | { kind: 'slow'; delayMs: number }
  | { kind: 'gate'; delayMs?: number }
  | { kind: 'hangup'; delayMs?: number }
  | { kind: 'trickle'; everyMs?: number; delayMs?: number }
  | { kind: 'noCursor'; delayMs?: number }
  | { kind: 'sameCursor'; delayMs?: number }
  | { kind: 'hasMore'; value: unknown; delayMs?: number };

export interface FaultWhen {
  provider?: Provider;
  poolType?: CharacterPoolType;
  /** true: only requests that carry seq_id; false: only those without. */
  cursor?: boolean;
  skip?: number;
  times?: number;
}

export interface LoggedRequest {
  provider: Provider;
  /** Arrival, ms since the epoch (fractional). */
  at: number;
  method: string;
  path: string;
  /** The raw query string with its "?", or "". */
  search: string;
  /** Query pairs in the order sent. */
  query: [string, string][];
  headers: { 'user-agent': string | null; 'content-type': string | null };
  body: string;
  endpoint: Endpoint | null;
  fault: Fault['kind'] | null;
  /** Null for a dropped connection (and while unanswered). */
  status: number | null;
  answeredAt: number | null;
  /** Bytes of a trickled answer written so far; null for any other. */
  sent: number | null;
  /** Set once the client has closed the connection before its answer was complete. */
  aborted: boolean;
}

export interface FakeOperator extends EventEmitter {
  pageSize: number;
  readonly log: LoggedRequest[];
  /** Back to the starting accounts and records; no tokens issued, no switches, nothing held, an empty log. */
  reset(): void;
  addAccount(provider: Provider, account: FakeAccount): FakeAccount;
  account(provider: Provider, uid: string): FakeAccount;
  addRecords(provider: Provider, uid: string, serverId: string, kind: CharacterPoolType | 'weapon', items: (CharRecord | WeaponRecord)[]): void;
  /** Serves a web page of the operator's site (GET only), e.g. the pages the account help links to. */
  servePage(provider: Provider, pathname: string, page: { contentType: string; body: string }): void;
  expireTokens(provider?: Provider): void;
  /** An app token as the grant would give it, for tests that start from a signed-in program. */
  issueAppToken(provider: Provider, uid: string): string;
  issuedAppTokens(provider: Provider): string[];
  issuedU8Tokens(provider: Provider): string[];
  /** Returns a function that removes the switch again. */
  fault(endpoint: Endpoint | '*', fault: Fault, when?: FaultWhen): () => void;
  clearFaults(): void;
  /** Lets every answer a "gate" holds go out; answers how many there were. */
  release(): number;
  requests(filter?: Endpoint | ((r: LoggedRequest) => boolean)): LoggedRequest[];
  clearLog(): void;
  waitForRequest(filter: Endpoint | ((r: LoggedRequest) => boolean), timeoutMs?: number): Promise<LoggedRequest>;
  origin(provider: Provider): string;
  /** Answers one request in-process; null stands for a dropped connection. */
  respond(
    provider: Provider,
    request: { method: string; url: string; headers: Record<string, string | undefined>; body?: string },
  ): Promise<{ status: number; contentType: string; body: string } | null>;
  /** A fetch function answering in-process, routing by the origins of the given endpoints file. */
  fetcher(endpoints?: { operator: Record<Provider, { hosts: Record<string, string> }> }): (
    input: string | URL | { url: string },
    init?: { method?: string; headers?: Record<string, string>; body?: string },
  ) => Promise<Response>;
  stop(): Promise<void>;
}

export interface StartOptions {
  ports?: Partial<Record<Provider, number>>;
  pageSize?: number;
  fixture?: Fixture;
}
/** A fake operator that does not listen: use its `fetcher()` in unit tests. */
export function create(options?: Omit<StartOptions, 'ports'>): FakeOperator;
export function start(options?: StartOptions): Promise<FakeOperator>;
export function stop(fake?: FakeOperator): Promise<void>;
