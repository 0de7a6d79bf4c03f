import { invoke } from './core';

// The operating system's per-user secret store. Only these entries exist; the host refuses others.
export type VaultEntry = `qlmr.token.${'hypergryph' | 'gryphline'}` | 'qlmr.cloud.accessToken' | 'qlmr.cloud.refreshToken';

export function vaultGet(name: VaultEntry): Promise<string | null> {
  return invoke<string | null>('plugin:vault|get', { name });
}

export function vaultSet(name: VaultEntry, value: string): Promise<void> {
  return invoke('plugin:vault|set', { name, value });
}

export function vaultRemove(name: VaultEntry): Promise<void> {
  return invoke('plugin:vault|remove', { name });
}
