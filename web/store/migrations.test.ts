import { beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { gachaRow } from './testing/fixtures';
import { freshStoreEachTest } from './testing/freshStore';

const t = freshStoreEachTest();
let info: MockInstance<typeof console.info>;
let error: MockInstance<typeof console.error>;

beforeEach(() => {
  info = vi.spyOn(console, 'info').mockImplementation(() => {});
  error = vi.spyOn(console, 'error').mockImplementation(() => {});
});

const logged = (spy: MockInstance<typeof console.info>) => spy.mock.calls.map((c) => c[0] as unknown);
const legacyChar = (uid: string, seq: number, extra: object = {}) => ({
  uid, recordUid: `${uid}_char_${seq}`, seqId: String(seq), poolId: 'special_1_0_1', poolName: 'P', charId: 'c', charName: 'n', rarity: 4, isNew: true, isFree: 0, gachaTs: '1700000000000', fetchedAt: 5, ...extra,
});
const legacyAccount = (extra: object = {}) => ({
  uid: '123', channelName: 'C', roles: [{ serverId: '1', roleId: '777', serverName: 'S', nickName: 'n', level: 1 }], addedAt: 10, ...extra,
});
const setLegacy = (accounts: unknown, chars?: unknown, weapons?: unknown) => {
  if (accounts !== undefined) localStorage.setItem('qlmr.accounts', JSON.stringify(accounts));
  if (chars !== undefined) localStorage.setItem('qlmr.gachaRecords', JSON.stringify(chars));
  if (weapons !== undefined) localStorage.setItem('qlmr.weaponRecords', JSON.stringify(weapons));
};

describe('first start with legacy data', () => {
  it('moves and re-keys accounts and records, then marks the move done and removes the legacy keys', async () => {
    setLegacy([legacyAccount()], Array.from({ length: 30 }, (_, i) => legacyChar('123', i + 1)), [
      { uid: '123', recordUid: '123_weapon_1', seqId: '1', weaponName: 'W' },
    ]);
    localStorage.setItem('qlmr.activeUid', '123');
    expect(await t.s.migrations.initStorage()).toEqual({ migrated: true, cleanedUp: { charDeleted: 0, weaponDeleted: 0 } });

    expect(await t.s.db.selectAccountRows()).toEqual([
      { uid: '1:777', hg_uid: '123', provider: 'hypergryph', channel_name: 'C', roles: JSON.stringify(legacyAccount().roles), added_at: 10 },
    ]);
    const chars = await t.s.records.getGachaRecords();
    expect(chars).toHaveLength(30);
    expect(chars.every((r) => r.uid === '1:777' && r.recordUid === `1:777_char_${r.seqId}`)).toBe(true);
    expect(chars[0]).toMatchObject({ isNew: true, isFree: false, fetchedAt: 5 });
    expect(await t.s.records.getWeaponRecords('1:777')).toMatchObject([{ recordUid: '1:777_weapon_1', weaponName: 'W', poolId: '', rarity: 0 }]);
    expect(localStorage.getItem('qlmr.activeUid')).toBe('1:777');
    expect(['qlmr.accounts', 'qlmr.gachaRecords', 'qlmr.weaponRecords'].map((k) => localStorage.getItem(k))).toEqual([null, null, null]);
    expect(localStorage.getItem('qlmr.local_data_schema_version')).toBe('3');
    expect(localStorage.getItem('qlmr.sqlite_migration_completed')).toBe('true');
    expect(t.changes.seen.map((d) => [d.reason, d.keys])).toEqual([['migrateAccountKeyFormat', ['accounts', 'gachaRecords', 'weaponRecords']]]);
    expect(logged(info)).toEqual([
      '[storage] SQLite 初始化成功',
      '[migration] 开始从 localStorage 迁移数据到 SQLite...',
      '[migration] 迁移账号: 1 条',
      '[migration] 迁移角色记录: 30 条',
      '[migration] 迁移武器记录: 1 条',
      '[migration] 迁移结果:',
      '[migration] 迁移账号主键格式: v1 -> v3',
      '[migration] 账号主键格式迁移完成，转换了 1 个账号',
      '[migration] 清理 localStorage 中的旧业务数据...',
      '[migration] 清理完成',
      '[storage] 已完成 localStorage → SQLite 迁移',
    ]);
  });

  it('inserts large lists in slices of 200 and reports the inserted count', async () => {
    const chars = Array.from({ length: 450 }, (_, i) => legacyChar('1:5', i));
    setLegacy(undefined, [...chars, chars[0]]);
    await t.s.db.insertGachaRows([gachaRow('1:5', '0')]);
    const insert = vi.spyOn(await import('./db'), 'insertGachaRows');
    const result = await t.s.migrations.migrateLocalStorageToSqlite();
    expect(result).toEqual({ accounts: 0, charRecords: 449, weaponRecords: 0, complete: true });
    expect(insert.mock.calls.map((c) => c[0].length)).toEqual([200, 200, 51]);
    expect(logged(info)).toContain('[migration] 迁移角色记录: 449 条');
  });

  it('skips entries without a key or channel name, and fills missing optional fields', async () => {
    setLegacy(
      [{ uid: '1:9', channelName: '' }, { channelName: 'no uid' }, { uid: '1:8', channelName: 'kept' }],
      [legacyChar('1:8', 1, { seqId: undefined }), legacyChar('1:8', 2, { seqId: '' }), { uid: '1:8', recordUid: '1:8_char_3', seqId: '3' }],
    );
    vi.useFakeTimers({ now: 1_234_567 });
    const result = await t.s.migrations.migrateLocalStorageToSqlite();
    vi.useRealTimers();
    expect(result).toEqual({ accounts: 1, charRecords: 1, weaponRecords: 0, complete: true });
    expect(await t.s.db.selectAccountRows()).toEqual([{ uid: '1:8', hg_uid: null, provider: 'hypergryph', channel_name: 'kept', roles: '[]', added_at: 1_234_567 }]);
    expect(await t.s.db.selectGachaRows()).toEqual([gachaRow('1:8', '3', { pool_id: '', pool_name: '', char_id: '', char_name: '', rarity: 0, gacha_ts: '', fetched_at: 1_234_567 })]);
  });

  it('counts legacy keys holding the empty text as absent', async () => {
    localStorage.setItem('qlmr.accounts', '');
    localStorage.setItem('qlmr.gachaRecords', '');
    expect(await t.s.migrations.initStorage()).toMatchObject({ migrated: false });
    expect(localStorage.getItem('qlmr.sqlite_migration_completed')).toBe('true');
    expect(localStorage.getItem('qlmr.local_data_schema_version')).toBe('3');
    expect(t.s.sql.statements.some((st) => /^(INSERT|UPDATE|DELETE)/.test(st.query))).toBe(false);
  });
});

describe('legacy entries the tables cannot take', () => {
  it('are refused and logged without their values; the rest moves, the move completes and the next start changes nothing', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    setLegacy(
      [legacyAccount(), legacyAccount({ uid: '456', addedAt: { secret: 'x' } })],
      [legacyChar('123', 1), legacyChar('123', 2, { charName: { evil: 'value-1' } }), legacyChar('123', 3, { rarity: 'abc' }), legacyChar('123', 4)],
      [{ uid: '123', recordUid: '123_weapon_1', seqId: '1', weaponName: ['value-2'] }],
    );
    localStorage.setItem('qlmr.activeUid', '123');
    expect(await t.s.migrations.initStorage()).toMatchObject({ migrated: true });
    expect((await t.s.db.selectAccountRows()).map((r) => r.uid)).toEqual(['1:777']);
    expect((await t.s.db.selectGachaRows()).map((r) => r.record_uid).sort()).toEqual(['1:777_char_1', '1:777_char_4']);
    expect(await t.s.db.selectWeaponRows()).toEqual([]);
    expect(warn.mock.calls.map((c) => c.join(' '))).toEqual([
      '[migration] 跳过无法保存的账号: 第 2 条（added_at）',
      '[migration] 跳过无法保存的角色记录: 第 2 条（char_name）',
      '[migration] 跳过无法保存的角色记录: 第 3 条（rarity）',
      '[migration] 跳过无法保存的武器记录: 第 1 条（weapon_name）',
    ]);
    expect(JSON.stringify([...warn.mock.calls, ...info.mock.calls, ...error.mock.calls])).not.toMatch(/secret|value-1|value-2/);
    expect(localStorage.getItem('qlmr.sqlite_migration_completed')).toBe('true');
    expect(localStorage.getItem('qlmr.local_data_schema_version')).toBe('3');
    expect(localStorage.getItem('qlmr.activeUid')).toBe('1:777');
    expect(['qlmr.accounts', 'qlmr.gachaRecords', 'qlmr.weaponRecords'].map((k) => localStorage.getItem(k))).toEqual([null, null, null]);

    const before = t.s.sql.statements.length;
    expect(await t.s.migrations.initStorage()).toMatchObject({ migrated: false });
    expect(t.s.sql.statements.slice(before).filter((st) => !st.query.startsWith('SELECT'))).toEqual([]);
  });
});

describe('a legacy entry with several columns its table cannot take', () => {
  it('is named by the first of them, the columns both tables have before the table\'s own', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    setLegacy(undefined, [legacyChar('1:7', 1, { charName: {}, gachaTs: {} })], [{ uid: '1:7', recordUid: '1:7_weapon_1', seqId: '1', weaponId: [], rarity: 'x' }]);
    await t.s.migrations.migrateLocalStorageToSqlite();
    expect(warn.mock.calls.map((c) => c.join(' '))).toEqual([
      '[migration] 跳过无法保存的角色记录: 第 1 条（gacha_ts）',
      '[migration] 跳过无法保存的武器记录: 第 1 条（rarity）',
    ]);
  });
});

describe('a failed legacy move', () => {
  it('leaves the legacy data and the flags, and the next start moves it all', async () => {
    setLegacy([legacyAccount()], [legacyChar('123', 1), legacyChar('123', 2)]);
    t.s.sql.fault = (q, v) => (q.startsWith('INSERT OR IGNORE') && v[0] === '123_char_2' ? 'disk I/O error' : undefined);
    expect(await t.s.migrations.initStorage()).toMatchObject({ migrated: false });
    expect(logged(error)).toContain('[migration] 迁移角色记录失败:');
    expect(localStorage.getItem('qlmr.sqlite_migration_completed')).toBeNull();
    expect(localStorage.getItem('qlmr.local_data_schema_version')).toBeNull();
    expect(localStorage.getItem('qlmr.gachaRecords')).not.toBeNull();
    expect((await t.s.db.selectAccountRows()).map((r) => r.uid)).toEqual(['123']);

    t.s.sql.fault = null;
    expect(await t.s.migrations.initStorage()).toMatchObject({ migrated: true });
    expect((await t.s.db.selectAccountRows()).map((r) => r.uid)).toEqual(['1:777']);
    expect((await t.s.db.selectGachaRows()).map((r) => r.record_uid).sort()).toEqual(['1:777_char_1', '1:777_char_2']);
    expect(localStorage.getItem('qlmr.gachaRecords')).toBeNull();
  });

  it('a failing key migration stops the start before anything is marked', async () => {
    setLegacy([legacyAccount()]);
    t.s.sql.fault = (q) => (q.startsWith('DELETE FROM accounts') ? 'database is locked' : undefined);
    await expect(t.s.migrations.initStorage()).rejects.toBe('database is locked');
    expect(logged(error)).toContain('[storage] 初始化失败:');
    expect(localStorage.getItem('qlmr.sqlite_migration_completed')).toBeNull();
    expect(localStorage.getItem('qlmr.accounts')).not.toBeNull();
    t.s.sql.fault = null;
    expect(await t.s.migrations.initStorage()).toMatchObject({ migrated: true });
    expect((await t.s.db.selectAccountRows()).map((r) => r.uid)).toEqual(['1:777']);
  });
});

describe('migrateAccountKeyFormat', () => {
  it('merges entries of one new key: roles win, then the earlier added', async () => {
    localStorage.setItem('qlmr.sqlite_migration_completed', 'true');
    setLegacy([
      legacyAccount({ channelName: 'late', addedAt: 50 }),
      { uid: '1:777', channelName: 'no roles', roles: [], addedAt: 1 },
      legacyAccount({ uid: '124', channelName: 'early', addedAt: 20 }),
    ]);
    await t.s.migrations.migrateAccountKeyFormat();
    const rows = await t.s.db.selectAccountRows();
    expect(rows).toMatchObject([{ uid: '1:777', channel_name: 'early', hg_uid: '124', added_at: 20 }]);
    expect(logged(info)).toContain('[migration] 账号主键格式迁移完成，转换了 2 个账号');
  });

  it('fills a missing channel name and added time, and never fails on records already under the new key', async () => {
    setLegacy([{ uid: '123', roles: [{ serverId: '1', roleId: '777' }] }]);
    await t.s.db.insertGachaRows([gachaRow('123', '1'), gachaRow('123', '2'), gachaRow('1:777', '2', { char_name: 'first copy' })]);
    vi.useFakeTimers({ now: 99_000 });
    await t.s.migrations.migrateAccountKeyFormat();
    vi.useRealTimers();
    expect(await t.s.db.selectAccountRows()).toEqual([{ uid: '1:777', hg_uid: '123', provider: 'hypergryph', channel_name: '', roles: '[{"serverId":"1","roleId":"777"}]', added_at: 99_000 }]);
    expect((await t.s.db.selectGachaRows()).map((r) => [r.record_uid, r.char_name]).sort()).toEqual([
      ['1:777_char_1', 'Char 1'],
      ['1:777_char_2', 'first copy'],
    ]);
    expect(localStorage.getItem('qlmr.local_data_schema_version')).toBe('3');
  });

  it.each([
    ['an operator uid', { hgUid: '123' }],
    ['a key with a colon', { uid: '1:777' }],
    ['no role', { roles: [] }],
    ['a role without id', { roles: [{ serverId: '1', roleId: '' }] }],
    ['an empty key', { uid: '' }],
  ])('keeps an entry with %s and only stores the version', async (_, extra) => {
    setLegacy([legacyAccount(extra)]);
    await t.s.migrations.migrateAccountKeyFormat();
    expect(t.s.sql.statements).toEqual([]);
    expect(t.changes.seen).toEqual([]);
    expect(localStorage.getItem('qlmr.local_data_schema_version')).toBe('3');
  });

  it('does nothing from version 3 on', async () => {
    localStorage.setItem('qlmr.local_data_schema_version', '3');
    setLegacy([legacyAccount()]);
    await t.s.migrations.migrateAccountKeyFormat();
    expect(t.s.sql.statements).toEqual([]);
    expect(logged(info)).toEqual([]);
  });
});

describe('later starts', () => {
  it('write nothing and log only the opening line', async () => {
    await t.s.migrations.initStorage();
    info.mockClear();
    const before = t.s.sql.statements.length;
    expect(await t.s.migrations.initStorage()).toEqual({ migrated: false, cleanedUp: { charDeleted: 0, weaponDeleted: 0 } });
    expect(logged(info)).toEqual(['[storage] SQLite 初始化成功']);
    expect(t.s.sql.statements.slice(before).every((st) => st.query.startsWith('SELECT'))).toBe(true);
  });

  it('report the duplicate clean-up', async () => {
    await t.s.db.insertGachaRows([gachaRow('1:1', '1'), gachaRow('1:1', '1', { record_uid: 'z' })]);
    expect(await t.s.migrations.initStorage()).toMatchObject({ cleanedUp: { charDeleted: 1, weaponDeleted: 0 } });
    expect(logged(info)).toContain('[storage] 已清理本地重复记录: 角色 1 条, 武器 0 条');
  });
});

describe('small helpers, through the steps that use them', () => {
  it('slices an empty legacy list into nothing to insert', async () => {
    setLegacy(undefined, []);
    const insert = vi.spyOn(await import('./db'), 'insertGachaRows');
    expect(await t.s.migrations.migrateLocalStorageToSqlite()).toMatchObject({ charRecords: 0, complete: true });
    expect(insert).not.toHaveBeenCalled();
  });

  it.each([
    ['nothing', null, 1],
    ['"0"', '0', 1],
    ['"-2"', '-2', 1],
    ['"x"', 'x', 1],
    ['"2"', '2', 2],
    ['"2.5"', '2.5', 2],
    ['"3.5"', '3.5', 3],
  ] as const)('reads %s stored as the schema version %i', async (_name, stored, version) => {
    if (stored !== null) localStorage.setItem('qlmr.local_data_schema_version', stored);
    await t.s.migrations.migrateAccountKeyFormat();
    // The key migration names the version it starts from, and has nothing to do from version 3 on.
    expect(logged(info)).toEqual(version < 3 ? [`[migration] 迁移账号主键格式: v${version} -> v3`] : []);
  });
});
