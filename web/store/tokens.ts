// Operator app tokens live only in the OS secret store, one entry per provider. Plain values left
// in local storage by earlier versions are moved there on first read, then removed.
import { vaultGet, vaultSet, type VaultEntry } from '../host/vault';
import { notifyStorageChange } from './events';
import { STORAGE_KEYS, toProvider, type AccountProvider } from './types';

function entryName(provider: AccountProvider): VaultEntry {
  return `qlmr.token.${provider}`;
}

function legacyKeys(provider: AccountProvider): string[] {
  const own = STORAGE_KEYS.TOKEN_BY_PROVIDER_PREFIX + provider;
  return provider === 'hypergryph' ? [own, STORAGE_KEYS.TOKEN] : [own];
}

function removeLegacy(provider: AccountProvider): void {
  for (const key of legacyKeys(provider)) localStorage.removeItem(key);
}

export async function saveAppToken(provider: AccountProvider, token: string): Promise<void> {
  const p = toProvider(provider);
  await vaultSet(entryName(p), token);
  removeLegacy(p);
  notifyStorageChange({ keys: [entryName(p)], reason: 'saveAppToken' });
}

export async function getAppToken(provider: AccountProvider): Promise<string | null> {
  const p = toProvider(provider);
  const stored = await vaultGet(entryName(p));
  if (stored) return stored;
  const legacy = legacyKeys(p)
    .map((key) => localStorage.getItem(key))
    .find((value) => !!value);
  if (!legacy) return null;
  // Removed only once the secret store holds it.
  await vaultSet(entryName(p), legacy);
  removeLegacy(p);
  return legacy;
}
