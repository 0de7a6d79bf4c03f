// Account keys and the accounts repository.
import { deleteAccountRow, selectAccountRows, upsertAccountRow } from './db';
import { notifyStorageChange } from './events';
import { clearActiveUid, getActiveUid } from './settings';
import { toProvider, type AccountProvider, type AccountRow, type BindingRole, type GameAccount, type GameBinding } from './types';

/** serverId + ":" + roleId; "gryphline@" in front for the global service. */
export function makeAccountKey(serverId: string | number, roleId: string | number, provider?: AccountProvider): string {
  const key = `${serverId}:${roleId}`;
  return provider === 'gryphline' ? `gryphline@${key}` : key;
}

export function parseAccountKey(key: string | null | undefined): { serverId: string; roleId: string } | null {
  if (!key) return null;
  const at = key.indexOf('@');
  let body = key;
  if (at >= 0) {
    const next = key.indexOf('@', at + 1);
    body = key.slice(at + 1, next < 0 ? undefined : next);
  }
  const colon = body.indexOf(':');
  if (colon <= 0 || colon === body.length - 1) return null;
  const serverId = body.slice(0, colon).trim();
  const roleId = body.slice(colon + 1).trim();
  return serverId && roleId ? { serverId, roleId } : null;
}

function present(value: unknown): string | null {
  return value === null || value === undefined || value === '' ? null : String(value);
}

function firstRole(account: GameAccount): BindingRole | undefined {
  return Array.isArray(account.roles) ? account.roles[0] : undefined;
}

export function getAccountRoleId(account: GameAccount): string | null {
  return present(account.roleId) ?? present(firstRole(account)?.roleId) ?? parseAccountKey(account.uid)?.roleId ?? null;
}

export function getAccountServerId(account: GameAccount): string | null {
  return present(account.serverId) ?? present(firstRole(account)?.serverId) ?? parseAccountKey(account.uid)?.serverId ?? null;
}

/** The key itself when it is a bare operator uid (a key without ":"), else null. */
export function bareKeyHgUid(key: unknown): string | null {
  return typeof key === 'string' && key !== '' && !key.includes(':') ? key : null;
}

/** The operator uid; a bare key without ":" is one. */
export function getAccountHgUid(account: GameAccount): string | null {
  return account.hgUid || bareKeyHgUid(account.uid);
}

function parseRoles(text: unknown): BindingRole[] {
  try {
    const value: unknown = JSON.parse(String(text));
    return Array.isArray(value) ? (value as BindingRole[]) : [];
  } catch {
    return [];
  }
}

export function rowToAccount(row: AccountRow): GameAccount {
  const account: GameAccount = {
    uid: row.uid,
    channelName: row.channel_name,
    roles: parseRoles(row.roles),
    addedAt: row.added_at,
    provider: toProvider(row.provider),
  };
  const parsed = parseAccountKey(row.uid);
  if (parsed) {
    account.serverId = parsed.serverId;
    account.roleId = parsed.roleId;
  }
  const hgUid = row.hg_uid ?? bareKeyHgUid(row.uid);
  if (hgUid) account.hgUid = hgUid;
  return account;
}

export function accountToRow(account: GameAccount): AccountRow {
  return {
    uid: account.uid,
    hg_uid: account.hgUid || null,
    provider: account.provider || 'hypergryph',
    channel_name: account.channelName,
    roles: JSON.stringify(account.roles ?? []),
    added_at: account.addedAt,
  };
}

/** Every account, newest added first. */
export async function getAccounts(): Promise<GameAccount[]> {
  return (await selectAccountRows()).map(rowToAccount);
}

/** Stores the account whole, replacing one with the same key. */
export async function saveAccount(account: GameAccount): Promise<void> {
  await upsertAccountRow(accountToRow(account));
  notifyStorageChange({ keys: ['accounts'], reason: 'saveAccount' });
}

export async function saveAccounts(accounts: GameAccount[]): Promise<void> {
  for (const account of accounts) await upsertAccountRow(accountToRow(account));
  notifyStorageChange({ keys: ['accounts'], reason: 'saveAccounts' });
}

/** Removes the account row; its records stay. */
export async function removeAccount(uid: string): Promise<void> {
  await deleteAccountRow(uid);
  if (getActiveUid() === uid) clearActiveUid();
  notifyStorageChange({ keys: ['accounts'], reason: 'removeAccount' });
}

/** Saves one account per role of the binding (or one for the bare operator uid); keeps `addedAt`. */
export async function addAccountsFromBinding(
  binding: GameBinding,
  provider: AccountProvider = 'hypergryph',
): Promise<GameAccount[]> {
  const existing = await getAccounts();
  const now = Date.now();
  const addedAt = (key: string) => existing.find((a) => a.uid === key)?.addedAt ?? now;
  const roles = Array.isArray(binding.roles) ? binding.roles : [];
  if (roles.length === 0) {
    const account: GameAccount = {
      uid: binding.uid,
      hgUid: binding.uid,
      provider,
      channelName: binding.channelName,
      roles: [],
      addedAt: addedAt(binding.uid),
    };
    await saveAccount(account);
    return [account];
  }
  const saved: GameAccount[] = [];
  for (const role of roles) {
    const uid = makeAccountKey(role.serverId, role.roleId, provider);
    const account: GameAccount = {
      uid,
      hgUid: binding.uid,
      provider,
      roleId: role.roleId,
      serverId: role.serverId,
      channelName: role.serverName ? `${binding.channelName} · ${role.serverName}` : binding.channelName,
      roles: [role],
      addedAt: addedAt(uid),
    };
    await saveAccount(account);
    saved.push(account);
  }
  return saved;
}
