// Shapes of the operator's web API as this client sends and reads them.

// The answer formats the record store keeps as they arrive are declared once, with the store.
import type { AccountProvider, CharPoolRecordItem, GameBinding, WeaponPoolRecordItem } from '../../store/types';

export type { AccountProvider, BindingRole, CharPoolRecordItem, GameBinding, WeaponPoolRecordItem } from '../../store/types';

/** The answer of a fetch function, as far as the client reads it. */
export interface FetchResponse {
  readonly status: number;
  readonly ok: boolean;
  text(): Promise<string>;
  json(): Promise<unknown>;
}

export interface FetchInit {
  method?: string;
  headers?: Record<string, string>;
  body?: string;
  signal?: AbortSignal;
}

/** Anything shaped like the platform's fetch: the platform fetch itself, appFetch, a test double. */
export type Fetcher = (input: string, init?: FetchInit) => Promise<FetchResponse>;

export interface OperatorApiOptions {
  lang?: string;
  serverId?: string;
  provider?: AccountProvider;
  userAgent?: string;
  fetcher?: Fetcher;
  signal?: AbortSignal;
}

export interface BindingListResponse {
  status: number;
  msg: string;
  data: {
    list: { appCode: string; bindingList?: GameBinding[]; [field: string]: unknown }[];
  };
}

export interface PoolRecordResponse<T> {
  code: number;
  msg: string;
  data?: { list?: T[]; hasMore?: boolean };
}

export interface PoolRecordPage<T> {
  list: T[];
  hasMore: boolean;
  /** The last item's sequence id; absent for an empty page. */
  nextSeqId?: string;
}

export const CHARACTER_POOL_TYPES = [
  'E_CharacterGachaPoolType_Special',
  'E_CharacterGachaPoolType_Standard',
  'E_CharacterGachaPoolType_Beginner',
] as const;

export type CharacterPoolType = (typeof CHARACTER_POOL_TYPES)[number];

/** Our own key for the one weapon list of an import; the operator never sees it. */
export const WEAPON_POOL_KEY = 'E_WeaponGachaPoolType_All';

export interface GachaFetchResult {
  character: Record<CharacterPoolType, CharPoolRecordItem[]>;
  weapon: { [WEAPON_POOL_KEY]: WeaponPoolRecordItem[] };
}

export interface PagerOptions extends OperatorApiOptions {
  minDelayMs?: number;
  maxDelayMs?: number;
  existingSeqIds?: ReadonlySet<string>;
  onProgress?: (countSoFar: number, stoppedAtKnown: boolean) => void;
}

export type PoolProgress = (poolType: string, poolIndex: number, poolCount: number, count: number) => void;

export interface CharPoolsOptions extends Omit<PagerOptions, 'existingSeqIds' | 'onProgress'> {
  poolSwitchMinDelayMs?: number;
  poolSwitchMaxDelayMs?: number;
  existingSeqIdsByPool?: Partial<Record<string, ReadonlySet<string>>>;
  onPoolProgress?: PoolProgress;
}

export interface WeaponPoolsOptions extends Omit<PagerOptions, 'existingSeqIds' | 'onProgress'> {
  existingSeqIdsByPool?: Partial<Record<string, ReadonlySet<string>>>;
  onPoolProgress?: PoolProgress;
}

export interface GachaFetchOptions extends Omit<PagerOptions, 'existingSeqIds' | 'onProgress'> {
  poolSwitchMinDelayMs?: number;
  poolSwitchMaxDelayMs?: number;
  categorySwitchDelayMs?: number;
  existingCharSeqIdsByPool?: Partial<Record<string, ReadonlySet<string>>>;
  existingWeaponSeqIdsByPool?: Partial<Record<string, ReadonlySet<string>>>;
  onProgress?: (category: 'character' | 'weapon', poolType: string, poolIndex: number, poolCount: number, count: number) => void;
}
