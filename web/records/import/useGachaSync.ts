// The import of one game account's new pulls: everything is fetched first and stored only at the
// end, so a cancel or a failure before that point leaves the database untouched.
import { useCallback, useRef, useState } from 'react';
import { errorText } from '../../host/core';
import {
  CHARACTER_POOL_TYPES,
  HttpError,
  MalformedPageError,
  VaskmoorRiskControlError,
  WEAPON_POOL_KEY,
  appFetch,
  fetchAllGachaRecords,
  fetchBindingList,
  fetchU8TokenByUid,
  isAbortError,
  redactUrlsInText,
  safeErrorText,
  type CharacterPoolType,
  type OperatorApiOptions,
} from '../api';
import {
  addGachaRecords,
  addWeaponRecords,
  getAccountHgUid,
  getAccountServerId,
  getAccounts,
  getAppToken,
  getGachaRecords,
  getWeaponRecords,
} from '../../store';
import { RecordInsertError } from '../../store/db';
import type { AddOptions } from '../../store/records';
import { toProvider } from '../../store/types';
import { characterPoolKind, type CharacterPoolKind } from '../stats/pools';
import { importTextsNow, type ImportProblem, type RefusedPull } from './importTexts';
import { lockInteraction, unlockInteraction, updateInteractionLock } from './interactionLock';

export type GachaSyncStatus = 'idle' | 'authenticating' | 'fetching_records' | 'done' | 'error' | 'cancelled';

export interface GachaSyncProgress {
  status: GachaSyncStatus;
  error?: string;
  category?: 'character' | 'weapon';
  poolType?: string;
  poolIndex?: number;
  totalPools?: number;
  recordsFetched?: number;
  charRecordsFetched?: number;
  weaponRecordsFetched?: number;
  /** Done or error: fetched pulls refused before the store, in pool order. */
  refused?: RefusedPull[];
  /** Error: what went wrong, where the import tells it in the window's language. */
  problem?: ImportProblem;
}

/** The three character pools and the weapon pool. */
export const TOTAL_IMPORT_POOLS = 4;

export const SYNC_TEXTS = {
  noAppToken: '未登录该平台，请先在账号管理中添加对应平台 Token',
  noHgUid: '该账号缺少 hgUid 信息，请重新绑定 Token 以补全账号',
  noServerId: '该账号缺少 serverId 信息，请重新绑定 Token 以补全账号',
  riskControl: '官方接口请求过于频繁，已触发风控/请求超限。请稍后再试，并避免短时间内多次同步拉取数据，否则可能持续被限制。',
  credentialsExpired: '账号凭证已失效，请重新添加 Token 后再同步',
  network: '网络连接失败，请检查网络设置',
  unknown: '同步失败',
} as const;

const KIND_TO_POOL: Record<CharacterPoolKind, CharacterPoolType> = {
  special: 'E_CharacterGachaPoolType_Special',
  standard: 'E_CharacterGachaPoolType_Standard',
  beginner: 'E_CharacterGachaPoolType_Beginner',
};

// One import per window: the lock and its overlay are window-wide, and a cancelled import may still
// be storing what it fetched.
let importRunning = false;

/** A pre-check failure: its text is the user text as it stands. */
class PrecheckError extends Error {}

/** The import ended for a reason of its own telling (the store stopped, a page was malformed, ...). */
class ImportError extends Error {
  constructor(
    readonly problem: ImportProblem,
    /** Pulls refused before a store that then stopped part-way. */
    readonly refused?: RefusedPull[],
  ) {
    super(importTextsNow().problem(problem));
  }
}

function userText(err: unknown): string {
  if (err instanceof PrecheckError) return err.message;
  if (err instanceof VaskmoorRiskControlError) return SYNC_TEXTS.riskControl;
  if (isRecordTokenRefusal(err)) return SYNC_TEXTS.credentialsExpired;
  if (err instanceof HttpError && err.message.includes('fetchU8TokenByUid failed')) return `获取同步凭证失败（HTTP ${err.status}），请稍后再试`;
  const message = typeof err === 'object' && err !== null && typeof (err as Error).message === 'string' ? (err as Error).message : undefined;
  if (message === undefined) return SYNC_TEXTS.unknown;
  if (message.includes('网络请求失败') || message.includes('Failed to fetch')) return SYNC_TEXTS.network;
  return redactUrlsInText(message);
}

/** One pool's fetched pulls and the store call that takes them. */
interface PoolStore {
  poolType: string;
  kind: 'char' | 'weapon';
  size: number;
  add: (options: AddOptions) => Promise<number>;
}

const isRecordTokenRefusal = (err: unknown) =>
  err instanceof HttpError && err.message.includes('fetchU8TokenByUid failed') && (err.status === 401 || err.status === 403);

/**
 * The service keeps one app token: after a second account of the service was added, the token is
 * that account's. True when the token's own bindings do not hold this operator account.
 */
async function tokenOfAnotherAccount(hgUid: string, appToken: string, options: OperatorApiOptions): Promise<boolean> {
  let list;
  try {
    list = await fetchBindingList(appToken, options);
  } catch (err) {
    if (isAbortError(err)) throw err;
    // An expired token cannot list its bindings: the first text stands.
    return false;
  }
  if (list?.status !== 0 || !Array.isArray(list.data?.list)) return false;
  const bindings = list.data.list.find((app) => app?.appCode === 'vaskmoor')?.bindingList;
  return !(Array.isArray(bindings) && bindings.some((b) => String(b?.uid) === hgUid));
}

async function knownCharSeqIds(uid: string): Promise<Record<CharacterPoolType, Set<string>>> {
  const sets = Object.fromEntries(CHARACTER_POOL_TYPES.map((t) => [t, new Set<string>()])) as Record<CharacterPoolType, Set<string>>;
  for (const record of await getGachaRecords(uid)) {
    const kind = characterPoolKind(record.poolId);
    if (kind) sets[KIND_TO_POOL[kind]].add(String(record.seqId));
  }
  return sets;
}

async function knownWeaponSeqIds(uid: string): Promise<Set<string>> {
  return new Set((await getWeaponRecords(uid)).map((r) => String(r.seqId)));
}

type Fetched = Awaited<ReturnType<typeof fetchAllGachaRecords>>;
interface Outcome {
  charRecordsFetched: number;
  weaponRecordsFetched: number;
  recordsFetched: number;
  refused?: RefusedPull[];
}

/**
 * Stores each pool on its own: what one pool refuses or fails to store never keeps the next from
 * being stored. A pool whose store fails stops there (oldest first), so the next import fetches its
 * unstored pulls again. Ends in an ImportError when any fetched pull could not be stored.
 */
async function storeFetched(uid: string, fetched: Fetched): Promise<Outcome> {
  const weapons = fetched.weapon[WEAPON_POOL_KEY];
  const pools: PoolStore[] = [
    ...CHARACTER_POOL_TYPES.map((poolType): PoolStore => {
      const items = fetched.character[poolType];
      return { poolType, kind: 'char', size: items.length, add: (o) => addGachaRecords(uid, items, o) };
    }),
    { poolType: WEAPON_POOL_KEY, kind: 'weapon', size: weapons.length, add: (o) => addWeaponRecords(uid, weapons, o) },
  ];
  const stored = { char: 0, weapon: 0 };
  const refused: RefusedPull[] = [];
  let unstored = 0;
  let reason: string | undefined;
  for (const { poolType, kind, size, add } of pools) {
    if (size === 0) continue;
    const refusedBefore = refused.length;
    try {
      stored[kind] += await add({ onRefused: (r) => refused.push({ ...r, poolType }) });
    } catch (err) {
      if (err instanceof RecordInsertError) {
        stored[kind] += err.inserted;
        unstored += err.failed;
        reason ??= err.firstError;
      } else {
        unstored += size - (refused.length - refusedBefore);
        reason ??= errorText(err);
      }
      console.error('[useGachaSync] Store failed:', poolType, safeErrorText(err));
    }
  }
  if (refused.length > 0) console.warn('[useGachaSync] Refused before the store:', refused.map(describeRefused).join(', '));
  const total = stored.char + stored.weapon;
  if (unstored > 0) {
    throw new ImportError({ kind: 'storeFailed', stored: total, unstored, reason: redactUrlsInText(reason ?? '') }, refused.length > 0 ? refused : undefined);
  }
  return {
    charRecordsFetched: stored.char,
    weaponRecordsFetched: stored.weapon,
    recordsFetched: total,
    ...(refused.length > 0 ? { refused } : {}),
  };
}

const describeRefused = (r: RefusedPull) => `${r.poolType} #${r.seqId ?? '?'} ${r.field} ${r.problem}`;

export function useGachaSync() {
  const [progress, setProgress] = useState<GachaSyncProgress>({ status: 'idle' });
  const controllerRef = useRef<AbortController | null>(null);

  const syncRecords = useCallback(async (uid: string): Promise<number> => {
    if (importRunning) return 0;
    importRunning = true;
    const controller = new AbortController();
    controllerRef.current = controller;
    lockInteraction({
      titleKey: 'sync.lockTitle',
      title: '正在同步抽卡记录',
      cancelLabelKey: 'sync.cancelSync',
      cancelLabel: '取消同步',
      cancelling: false,
      onCancel: () => cancel(controller),
    });
    let storing = false;
    try {
      const account = (await getAccounts()).find((a) => a.uid === uid);
      const provider = toProvider(account?.provider);
      const appToken = await getAppToken(provider);
      if (!appToken) throw new PrecheckError(SYNC_TEXTS.noAppToken);
      const hgUid = account ? getAccountHgUid(account) : null;
      if (!hgUid) throw new PrecheckError(SYNC_TEXTS.noHgUid);
      const serverId = account ? getAccountServerId(account) : null;
      if (!serverId) throw new PrecheckError(SYNC_TEXTS.noServerId);

      const options: OperatorApiOptions = { fetcher: appFetch, provider, serverId, signal: controller.signal };
      setProgress({ status: 'authenticating' });
      let u8Token: string;
      try {
        u8Token = await fetchU8TokenByUid(hgUid, appToken, options);
      } catch (err) {
        if (isRecordTokenRefusal(err) && (await tokenOfAnotherAccount(hgUid, appToken, options))) {
          throw new ImportError({ kind: 'tokenOfOtherAccount' });
        }
        throw err;
      }
      const existingCharSeqIdsByPool = await knownCharSeqIds(uid);
      const existingWeaponSeqIdsByPool = { [WEAPON_POOL_KEY]: await knownWeaponSeqIds(uid) };

      setProgress({ status: 'fetching_records', category: 'character', poolIndex: 0, totalPools: TOTAL_IMPORT_POOLS, recordsFetched: 0 });
      const fetched = await fetchAllGachaRecords(u8Token, {
        ...options,
        existingCharSeqIdsByPool,
        existingWeaponSeqIdsByPool,
        onProgress: (category, poolType, index, _poolCount, count) =>
          setProgress({
            status: 'fetching_records',
            category,
            poolType,
            poolIndex: category === 'weapon' ? TOTAL_IMPORT_POOLS : index,
            totalPools: TOTAL_IMPORT_POOLS,
            recordsFetched: count,
            charRecordsFetched: category === 'character' ? count : 0,
            weaponRecordsFetched: category === 'weapon' ? count : 0,
          }),
      });

      // From here on a cancel is not honoured: what was fetched is stored to the end.
      storing = true;
      const outcome = await storeFetched(uid, fetched);
      setProgress({ status: 'done', ...outcome });
      return outcome.recordsFetched;
    } catch (err) {
      console.error('[useGachaSync] Sync error:', safeErrorText(err));
      if (!storing && (isAbortError(err) || controller.signal.aborted)) {
        setProgress({ status: 'cancelled' });
        throw err;
      }
      const known =
        err instanceof MalformedPageError ? new ImportError({ kind: 'malformedPage', poolType: err.poolType, field: err.field }) : err;
      if (known instanceof ImportError) {
        // A store that stopped part-way still tells what it refused.
        setProgress({ status: 'error', error: known.message, problem: known.problem, ...(known.refused ? { refused: known.refused } : {}) });
      } else {
        setProgress({ status: 'error', error: userText(err) });
      }
      throw err;
    } finally {
      if (controllerRef.current === controller) controllerRef.current = null;
      importRunning = false;
      unlockInteraction();
    }
  }, []);

  const cancelSync = useCallback(() => {
    const controller = controllerRef.current;
    if (controller && !controller.signal.aborted) cancel(controller);
  }, []);

  const reset = useCallback(() => setProgress({ status: 'idle' }), []);

  return { progress, syncRecords, cancelSync, reset };
}

function cancel(controller: AbortController): void {
  updateInteractionLock({ cancelling: true });
  try {
    controller.abort();
  } catch {
    // Nothing to undo: the checks around each request see the signal or the import has ended.
  }
}
