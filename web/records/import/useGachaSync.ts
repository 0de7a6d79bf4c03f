// The import of one game account's new pulls: everything is fetched first and stored only at the
// end, so a cancel or a failure before that point leaves the database untouched.
import { useCallback, useRef, useState } from 'react';
import {
  CHARACTER_POOL_TYPES,
  HttpError,
  VaskmoorRiskControlError,
  WEAPON_POOL_KEY,
  appFetch,
  fetchAllGachaRecords,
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
  getPoolTypePrefix,
  getWeaponRecords,
} from '../../store';
import { RecordInsertError } from '../../store/db';
import { toProvider } from '../../store/types';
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

const PREFIX_TO_POOL: Record<string, CharacterPoolType> = {
  special: 'E_CharacterGachaPoolType_Special',
  standard: 'E_CharacterGachaPoolType_Standard',
  beginner: 'E_CharacterGachaPoolType_Beginner',
};

// One import per window: the lock and its overlay are window-wide, and a cancelled import may still
// be storing what it fetched.
let importRunning = false;

/** A pre-check failure: its text is the user text as it stands. */
class PrecheckError extends Error {}

/** A store call failed after `stored` rows of this import had gone in. */
class StoreError extends Error {
  constructor(
    readonly cause: unknown,
    readonly stored: number,
  ) {
    super(cause instanceof Error ? cause.message : String(cause));
  }
}

function userText(err: unknown): string {
  if (err instanceof PrecheckError) return err.message;
  if (err instanceof StoreError) {
    const inner = err.cause;
    if (inner instanceof RecordInsertError) {
      return redactUrlsInText(
        `同步未完成：${inner.failed} 条记录保存失败，本次已保存 ${err.stored + inner.inserted} 条新记录。${inner.firstError}`,
      );
    }
    return userText(inner);
  }
  if (err instanceof VaskmoorRiskControlError) return SYNC_TEXTS.riskControl;
  if (err instanceof HttpError && err.message.includes('fetchU8TokenByUid failed')) {
    return err.status === 401 || err.status === 403 ? SYNC_TEXTS.credentialsExpired : `获取同步凭证失败（HTTP ${err.status}），请稍后再试`;
  }
  const message = typeof err === 'object' && err !== null && typeof (err as Error).message === 'string' ? (err as Error).message : undefined;
  if (message === undefined) return SYNC_TEXTS.unknown;
  if (message.includes('网络请求失败') || message.includes('Failed to fetch')) return SYNC_TEXTS.network;
  return redactUrlsInText(message);
}

async function knownCharSeqIds(uid: string): Promise<Record<CharacterPoolType, Set<string>>> {
  const sets = Object.fromEntries(CHARACTER_POOL_TYPES.map((t) => [t, new Set<string>()])) as Record<CharacterPoolType, Set<string>>;
  for (const record of await getGachaRecords(uid)) {
    const pool = PREFIX_TO_POOL[getPoolTypePrefix(record.poolId)];
    if (pool) sets[pool].add(String(record.seqId));
  }
  return sets;
}

async function knownWeaponSeqIds(uid: string): Promise<Set<string>> {
  return new Set((await getWeaponRecords(uid)).map((r) => String(r.seqId)));
}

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
      const u8Token = await fetchU8TokenByUid(hgUid, appToken, options);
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
      let charRecordsFetched = 0;
      let weaponRecordsFetched = 0;
      try {
        for (const poolType of CHARACTER_POOL_TYPES) {
          const items = fetched.character[poolType];
          if (items.length > 0) charRecordsFetched += await addGachaRecords(uid, items);
        }
        const weapons = fetched.weapon[WEAPON_POOL_KEY];
        if (weapons.length > 0) weaponRecordsFetched = await addWeaponRecords(uid, weapons);
      } catch (err) {
        throw new StoreError(err, charRecordsFetched + weaponRecordsFetched);
      }
      const total = charRecordsFetched + weaponRecordsFetched;
      setProgress({ status: 'done', charRecordsFetched, weaponRecordsFetched, recordsFetched: total });
      return total;
    } catch (err) {
      console.error('[useGachaSync] Sync error:', safeErrorText(err));
      const thrown = err instanceof StoreError ? err.cause : err;
      if (!storing && (isAbortError(err) || controller.signal.aborted)) {
        setProgress({ status: 'cancelled' });
      } else {
        setProgress({ status: 'error', error: userText(err) });
      }
      throw thrown;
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
