// Sign-in with an account token: the token buys an app token (stored per provider), the app token
// gives the account's bindings of this game, and every role becomes a local account.
import { useCallback, useState } from 'react';
import { appFetch, fetchBindingList, grantAppToken, redactUrlsInText, safeErrorText, type AccountProvider, type GameBinding } from '../api';
import {
  addAccountsFromBinding,
  getAccountProviderPreference,
  getActiveUid,
  saveAppToken,
  setAccountProviderPreference,
  setActiveUid,
} from '../../store';
import { ownTextNow, type OwnTexts } from '../../shell/i18n/ownTexts';
import { storageReason } from '../../shell/i18n/storageReasons';

export const AUTH_TEXTS = {
  bindingListFailed: '获取绑定列表失败',
  noBinding: '未找到Vaskmoor账号绑定，请先在游戏中绑定账号',
  tokenInvalid: 'Token 无效或已过期，请重新获取',
  bindingListUnavailable: '无法获取绑定列表，请稍后重试',
  network: '网络连接失败，请检查网络设置',
  unknown: '认证失败',
} as const;

const STORE_TEXTS = {
  accountNotSaved: {
    'zh-CN': '账号未能保存：{{reason}}',
    'en-US': 'The account could not be saved: {{reason}}',
    'ja-JP': 'アカウントを保存できませんでした：{{reason}}',
  },
} as const satisfies OwnTexts;

function userText(err: unknown): string {
  // The operator accepted the token; the store could not keep the account.
  const reason = storageReason(err);
  if (reason !== null) return ownTextNow(STORE_TEXTS, 'accountNotSaved', { reason });
  const message = typeof err === 'object' && err !== null && typeof (err as Error).message === 'string' ? redactUrlsInText((err as Error).message) : undefined;
  if (message === undefined) return AUTH_TEXTS.unknown;
  if (message.includes('grantAppToken failed')) return AUTH_TEXTS.tokenInvalid;
  if (message.includes('fetchBindingList failed')) return AUTH_TEXTS.bindingListUnavailable;
  // The host route's own texts ("网络请求失败: …", "网络请求被拒绝，…") say more than ours.
  if (message.includes('网络请求')) return message;
  if (message.includes('fetch')) return AUTH_TEXTS.network;
  return message;
}

export function useAuth() {
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const authenticate = useCallback(
    async (token: string, provider: AccountProvider = getAccountProviderPreference()): Promise<GameBinding[]> => {
      setLoading(true);
      setError(null);
      try {
        const options = { fetcher: appFetch, provider };
        const appToken = await grantAppToken(token, options);
        await saveAppToken(provider, appToken);
        setAccountProviderPreference(provider);

        const list = await fetchBindingList(appToken, options);
        if (list.status !== 0) throw new Error(list.msg || AUTH_TEXTS.bindingListFailed);
        const entry = (list.data?.list ?? []).find((app) => app.appCode === 'vaskmoor');
        const found = entry?.bindingList;
        if (!entry || !found || found.length === 0) throw new Error(AUTH_TEXTS.noBinding);

        // Only role accounts may become active; a binding without roles is saved under its operator uid.
        const keys: string[] = [];
        for (const binding of found) {
          for (const account of await addAccountsFromBinding(binding, provider)) if (account.roles.length > 0) keys.push(account.uid);
        }
        const active = getActiveUid();
        if (keys.length > 0 && (!active || !keys.includes(active))) setActiveUid(keys[0]);
        return found;
      } catch (err) {
        console.error('[useAuth] Authentication error:', safeErrorText(err));
        setError(userText(err));
        throw err;
      } finally {
        setLoading(false);
      }
    },
    [],
  );

  const clearError = useCallback(() => setError(null), []);

  return { loading, error, authenticate, clearError };
}
