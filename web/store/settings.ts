// Small settings in the web view's local storage, shared by both windows. Local-storage errors
// reach the caller.
import { notifyStorageChange } from './events';
import { STORAGE_KEYS, toProvider, type AccountProvider, type CloseBehavior, type StorageChangeReason } from './types';

function write(key: string, value: string | null, reason: StorageChangeReason): void {
  if (value === null) localStorage.removeItem(key);
  else localStorage.setItem(key, value);
  notifyStorageChange({ keys: [key], reason });
}

export function getAccountProviderPreference(): AccountProvider {
  return toProvider(localStorage.getItem(STORAGE_KEYS.ACCOUNT_PROVIDER));
}

export function setAccountProviderPreference(provider: AccountProvider): void {
  write(STORAGE_KEYS.ACCOUNT_PROVIDER, provider, 'setAccountProviderPreference');
}

export function getActiveUid(): string | null {
  return localStorage.getItem(STORAGE_KEYS.ACTIVE_UID);
}

export function setActiveUid(uid: string): void {
  write(STORAGE_KEYS.ACTIVE_UID, uid, 'setActiveUid');
}

export function clearActiveUid(): void {
  write(STORAGE_KEYS.ACTIVE_UID, null, 'clearActiveUid');
}

export function getCloseBehavior(): CloseBehavior | null {
  const value = localStorage.getItem(STORAGE_KEYS.CLOSE_BEHAVIOR);
  return value === 'exit' || value === 'minimize' ? value : null;
}

export function setCloseBehavior(value: CloseBehavior): void {
  write(STORAGE_KEYS.CLOSE_BEHAVIOR, value, 'setCloseBehavior');
}

export function clearCloseBehavior(): void {
  write(STORAGE_KEYS.CLOSE_BEHAVIOR, null, 'clearCloseBehavior');
}

export function getSidebarCollapsed(): boolean {
  const value = localStorage.getItem(STORAGE_KEYS.SIDEBAR_COLLAPSED);
  return value === '1' || value === 'true';
}

export function setSidebarCollapsed(collapsed: boolean): void {
  write(STORAGE_KEYS.SIDEBAR_COLLAPSED, collapsed ? '1' : '0', 'setSidebarCollapsed');
}
