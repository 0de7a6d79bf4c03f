import { describe, expect, it } from 'vitest';
import { gachaRow } from './testing/fixtures';
import { freshStoreEachTest } from './testing/freshStore';
import type { GameAccount } from './types';

const t = freshStoreEachTest();

describe('account keys', () => {
  it('makes server:role keys, prefixed only for gryphline', () => {
    expect(t.s.accounts.makeAccountKey('1', '777')).toBe('1:777');
    expect(t.s.accounts.makeAccountKey('1', '777', 'gryphline')).toBe('gryphline@1:777');
    expect(t.s.accounts.makeAccountKey('1', '777', 'hypergryph')).toBe('1:777');
    expect(t.s.accounts.makeAccountKey(' 1', '7 ')).toBe(' 1:7 ');
  });

  it.each([
    ['1:777', { serverId: '1', roleId: '777' }],
    ['gryphline@2:678', { serverId: '2', roleId: '678' }],
    ['x@1:2@3', { serverId: '1', roleId: '2' }],
    [' 1 : 2 ', { serverId: '1', roleId: '2' }],
    ['1:2:3', { serverId: '1', roleId: '2:3' }],
    ['777', null],
    [':777', null],
    ['1:', null],
    ['1:   ', null],
    ['', null],
    [null, null],
  ])('parses %j as %j', (key, parsed) => {
    expect(t.s.accounts.parseAccountKey(key)).toEqual(parsed);
  });

  it('finds role, server and operator uid in the account, its first role or its key', () => {
    const base: GameAccount = { uid: '1:777', provider: 'hypergryph', channelName: 'C', roles: [], addedAt: 1 };
    expect(t.s.accounts.getAccountRoleId(base)).toBe('777');
    expect(t.s.accounts.getAccountServerId({ ...base, roles: [{ serverId: '5', roleId: '6' }] })).toBe('5');
    expect(t.s.accounts.getAccountServerId({ ...base, serverId: '9', roles: [{ serverId: '5', roleId: '6' }] })).toBe('9');
    expect(t.s.accounts.getAccountRoleId({ ...base, uid: '777' })).toBeNull();
    expect(t.s.accounts.getAccountHgUid({ ...base, uid: '777' })).toBe('777');
    expect(t.s.accounts.getAccountHgUid(base)).toBeNull();
    expect(t.s.accounts.getAccountHgUid({ ...base, hgUid: '123' })).toBe('123');
  });
});

describe('row mapping', () => {
  it('reads a row into an account with its key parts and the members in export order', () => {
    const account = t.s.accounts.rowToAccount({ uid: '1:777', hg_uid: '123', provider: 'gryphline', channel_name: 'C', roles: '[{"serverId":"1","roleId":"777"}]', added_at: 5 });
    expect(Object.keys(account)).toEqual(['uid', 'channelName', 'roles', 'addedAt', 'provider', 'serverId', 'roleId', 'hgUid']);
    expect(account).toEqual({ uid: '1:777', channelName: 'C', roles: [{ serverId: '1', roleId: '777' }], addedAt: 5, provider: 'gryphline', serverId: '1', roleId: '777', hgUid: '123' });
  });

  it.each([
    [{ uid: '777', hg_uid: null, provider: null, roles: 'not json' }, { provider: 'hypergryph', roles: [], hgUid: '777' }],
    [{ uid: '1:777', hg_uid: null, provider: 'GRYPHLINE', roles: '{"a":1}' }, { provider: 'hypergryph', roles: [] }],
    [{ uid: '1:777', hg_uid: '', provider: 'hypergryph', roles: '[]' }, { provider: 'hypergryph', roles: [] }],
  ])('reads %j leniently', (row, expected) => {
    const account = t.s.accounts.rowToAccount({ channel_name: 'C', added_at: 1, ...row } as never);
    expect(account).toMatchObject(expected);
    if (!('hgUid' in expected)) expect(account).not.toHaveProperty('hgUid');
  });
});

describe('accounts repository', () => {
  const binding = {
    uid: '123',
    channelName: 'C',
    roles: [
      { serverId: '1', roleId: '777', serverName: 'A', nickName: 'n1', level: 30 },
      { serverId: '2', roleId: '888', serverName: '', nickName: 'n2', level: 1 },
    ],
  };

  it('saves one account per role, notifying once each, and keeps addedAt when re-added', async () => {
    const first = await t.s.accounts.addAccountsFromBinding(binding);
    expect(first.map((a) => [a.uid, a.channelName, a.hgUid, a.roles.length])).toEqual([
      ['1:777', 'C · A', '123', 1],
      ['2:888', 'C', '123', 1],
    ]);
    expect(t.changes.reasons()).toEqual(['saveAccount', 'saveAccount']);
    const again = await t.s.accounts.addAccountsFromBinding({ ...binding, channelName: 'D' }, 'hypergryph');
    expect(again.map((a) => a.addedAt)).toEqual(first.map((a) => a.addedAt));
    const stored = await t.s.accounts.getAccounts();
    expect(stored.map((a) => a.channelName).sort()).toEqual(['D', 'D · A']);
    expect(stored.find((a) => a.uid === '1:777')?.roles).toEqual([binding.roles[0]]);
  });

  it('keys global roles with the prefix and a role-less binding by the operator uid', async () => {
    const [global] = await t.s.accounts.addAccountsFromBinding({ ...binding, roles: [binding.roles[0]] }, 'gryphline');
    expect(global).toMatchObject({ uid: 'gryphline@1:777', provider: 'gryphline' });
    const [bare] = await t.s.accounts.addAccountsFromBinding({ uid: '555', channelName: 'E' });
    expect(bare).toMatchObject({ uid: '555', hgUid: '555', roles: [] });
    const stored = await t.s.accounts.getAccounts();
    expect(stored.find((a) => a.uid === 'gryphline@1:777')).toMatchObject({ provider: 'gryphline', serverId: '1', roleId: '777' });
  });

  it('lists newest added first and replaces an account with the same key whole', async () => {
    await t.s.accounts.saveAccounts([
      { uid: '1:1', provider: 'hypergryph', channelName: 'old', roles: [], addedAt: 1 },
      { uid: '1:2', provider: 'hypergryph', channelName: 'new', roles: [], addedAt: 2 },
    ]);
    await t.s.accounts.saveAccount({ uid: '1:1', provider: 'gryphline', channelName: 'renamed', roles: [], addedAt: 3 });
    expect((await t.s.accounts.getAccounts()).map((a) => [a.uid, a.channelName, a.provider])).toEqual([
      ['1:1', 'renamed', 'gryphline'],
      ['1:2', 'new', 'hypergryph'],
    ]);
    await t.s.accounts.saveAccounts([]);
    expect(t.changes.reasons()).toEqual(['saveAccounts', 'saveAccount', 'saveAccounts']);
  });

  it('removes the active account, clearing the selection first, and keeps its records', async () => {
    await t.s.accounts.saveAccount({ uid: '1:777', provider: 'hypergryph', channelName: 'C', roles: [], addedAt: 1 });
    await t.s.db.insertGachaRows([gachaRow('1:777', '1')]);
    t.s.settings.setActiveUid('1:777');
    await t.s.accounts.removeAccount('1:777');
    expect(t.changes.reasons()).toEqual(['saveAccount', 'setActiveUid', 'clearActiveUid', 'removeAccount']);
    expect(localStorage.getItem('qlmr.activeUid')).toBeNull();
    expect(await t.s.accounts.getAccounts()).toEqual([]);
    expect(await t.s.records.getGachaRecords('1:777')).toHaveLength(1);
  });

  it('notifies nothing when the statement fails', async () => {
    t.s.sql.fault = (q) => (q.startsWith('INSERT OR REPLACE') ? 'database is locked' : undefined);
    await expect(t.s.accounts.saveAccount({ uid: '1:1', provider: 'hypergryph', channelName: 'C', roles: [], addedAt: 1 })).rejects.toBe('database is locked');
    expect(t.changes.seen).toEqual([]);
  });
});
