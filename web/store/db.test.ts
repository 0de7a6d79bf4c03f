import { describe, expect, it, vi } from 'vitest';
import { gachaRow, weaponRow } from './testing/fixtures';
import { freshStoreEachTest, openFreshStore } from './testing/freshStore';

const t = freshStoreEachTest();

const commands = () => t.s.sql.host.calls.map((c) => c.cmd);
const columns = (table: string) => (t.s.sql.db.prepare(`PRAGMA table_info(${table})`).all() as { name: string }[]).map((c) => c.name);

describe('opening', () => {
  it('asks for the address and loads once per window, also for calls during the opening', async () => {
    const handles = await Promise.all([t.s.db.getDb(), t.s.db.getDb(), t.s.db.selectAccountRows()]);
    await t.s.db.getDb();
    expect(handles[0]).toBe('sqlite::memory:');
    expect(commands().filter((c) => c === 'prepare_db_path')).toHaveLength(1);
    expect(commands().filter((c) => c === 'plugin:sql|load')).toHaveLength(1);
    expect(columns('accounts')).toEqual(['uid', 'hg_uid', 'provider', 'channel_name', 'roles', 'added_at']);
    expect(columns('gacha_records')).toHaveLength(13);
    expect(columns('weapon_records')).not.toContain('is_free');
    const indexes = t.s.sql.db.prepare("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY rowid").all();
    expect(indexes).toEqual(
      ['idx_gacha_uid', 'idx_gacha_ts', 'idx_weapon_uid', 'idx_weapon_ts', 'idx_gacha_uid_order', 'idx_weapon_uid_order'].map((name) => ({ name })),
    );
  });

  it('adds the account columns an older database lacks, once', async () => {
    t.s.sql.uninstall();
    t.s = await openFreshStore({
      seed: (db) => {
        db.exec('CREATE TABLE accounts (uid TEXT PRIMARY KEY, channel_name TEXT NOT NULL, roles TEXT NOT NULL, added_at INTEGER NOT NULL)');
        db.exec("INSERT INTO accounts VALUES ('777', 'Old', '[]', 5)");
      },
    });
    await t.s.db.getDb();
    expect(columns('accounts')).toEqual(['uid', 'channel_name', 'roles', 'added_at', 'hg_uid', 'provider']);
    expect(await t.s.db.selectAccountRows()).toEqual([{ uid: '777', hg_uid: null, provider: null, channel_name: 'Old', roles: '[]', added_at: 5 }]);
    await t.s.db.ensureAccountsSchema(await t.s.db.getDb());
    expect(t.s.sql.statements.filter((st) => st.query.startsWith('ALTER'))).toHaveLength(2);
  });

  it('logs a failing column step and opens all the same', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    t.s.sql.fault = (q) => (q.startsWith('PRAGMA table_info') ? 'disk I/O error' : undefined);
    await expect(t.s.db.getDb()).resolves.toBe('sqlite::memory:');
    expect(error).toHaveBeenCalledWith('[db] ensureAccountsSchema failed:', 'disk I/O error');
    expect(columns('weapon_records')).toHaveLength(13);
  });

  it('asks for the address again after a failed prepare_db_path', async () => {
    t.s.sql.host.handle('prepare_db_path', () => {
      throw '创建 userdata 目录失败: Permission denied (os error 13)';
    });
    await expect(t.s.db.getDb()).rejects.toBe('创建 userdata 目录失败: Permission denied (os error 13)');
    t.s.sql.host.handle('prepare_db_path', () => 'sqlite::memory:');
    await expect(t.s.db.getDb()).resolves.toBe('sqlite::memory:');
    expect(commands().filter((c) => c === 'prepare_db_path')).toHaveLength(2);
  });

  it('keeps the handle after a failed schema step and runs the schema again on the next opening', async () => {
    t.s.sql.fault = (q) => (q.includes('idx_weapon_uid ON') ? 'database is locked' : undefined);
    await expect(t.s.db.getDb()).rejects.toBe('database is locked');
    t.s.sql.fault = null;
    await t.s.db.getDb();
    await t.s.db.getDb();
    expect(commands().filter((c) => c === 'plugin:sql|load')).toHaveLength(1);
    expect(t.s.sql.statements.filter((st) => st.query.includes('idx_weapon_uid ON'))).toHaveLength(2);
    expect(t.s.sql.db.prepare("SELECT name FROM sqlite_master WHERE name = 'idx_weapon_ts'").all()).toHaveLength(1);
  });

  it('rejects every opening where the host refuses the plugin', async () => {
    t.s.sql.host.handle('plugin:sql|load', () => {
      throw 'Command plugin:sql|load not allowed by ACL';
    });
    await expect(t.s.db.getDb()).rejects.toBe('Command plugin:sql|load not allowed by ACL');
    await expect(t.s.db.selectGachaRows()).rejects.toBe('Command plugin:sql|load not allowed by ACL');
  });
});

describe('record rows', () => {
  it('are made as the record tables are described: each column in order, of the type its field needs', async () => {
    await t.s.db.getDb();
    const { GACHA_TABLE, WEAPON_TABLE } = await import('./recordShapes');
    for (const { table, columns: described } of [GACHA_TABLE, WEAPON_TABLE]) {
      const made = t.s.sql.db.prepare(`PRAGMA table_info(${table})`).all() as { name: string; type: string }[];
      expect(made.map((c) => c.name)).toEqual(described.map(([column]) => column));
      // A flag is kept as a number, a text field and the category as text.
      const types = { flag: ['INTEGER'], text: ['TEXT'], kind: ['TEXT'], value: ['TEXT', 'INTEGER'] };
      described.forEach(([column, , type], i) => expect(types[type], `${table}.${column}`).toContain(made[i].type));
    }
  });

  it('returns 0 for an empty list without opening the database', async () => {
    expect(await t.s.db.insertGachaRows([])).toBe(0);
    expect(await t.s.db.insertWeaponRows([])).toBe(0);
    expect(t.s.sql.host.calls).toEqual([]);
  });

  it('binds the 13 columns in order and reads numbers back as numbers', async () => {
    const row = gachaRow('1:777', '100', { is_new: 1, gacha_ts: '2024-01-02 10:00:00' });
    expect(await t.s.db.insertGachaRows([row])).toBe(1);
    expect(await t.s.db.selectGachaRows('1:777')).toEqual([row]);
    const stmt = t.s.sql.statements.find((st) => st.query.startsWith('INSERT OR IGNORE INTO gacha_records'))!;
    expect(stmt.query).toBe(
      'INSERT OR IGNORE INTO gacha_records (record_uid, uid, pool_id, pool_name, char_id, char_name, rarity, is_new, is_free, gacha_ts, seq_id, fetched_at, category) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)',
    );
  });

  it('skips a stored record uid, and counts a row that lacks a column as failed', async () => {
    await t.s.db.insertGachaRows([gachaRow('1:777', '1')]);
    const lacking = { ...gachaRow('1:777', '3'), char_name: undefined } as never;
    const err = await t.s.db.insertGachaRows([gachaRow('1:777', '1'), gachaRow('1:777', '2'), lacking]).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(t.s.db.RecordInsertError);
    expect(err).toMatchObject({ inserted: 1, failed: 1, message: '1 条记录保存失败（已保存 1 条）：NOT NULL constraint failed: gacha_records.char_name' });
    expect((await t.s.db.selectGachaRows()).map((r) => r.seq_id).sort()).toEqual(['1', '2']);
  });

  it('goes on after a failing statement, or stops there when asked', async () => {
    const rows = ['1', '2', '3'].map((seq) => weaponRow('1:777', seq));
    t.s.sql.fault = (q, v) => (q.startsWith('INSERT') && v[0] === '1:777_weapon_2' ? 'database or disk is full' : undefined);
    await expect(t.s.db.insertWeaponRows(rows)).rejects.toMatchObject({ inserted: 2, failed: 1, firstError: 'database or disk is full' });
    t.s.sql.db.exec('DELETE FROM weapon_records');
    await expect(t.s.db.insertWeaponRows(rows, { stopAtFailure: true })).rejects.toMatchObject({ inserted: 1, failed: 2, firstError: 'database or disk is full' });
    expect((await t.s.db.selectWeaponRows()).map((r) => r.seq_id)).toEqual(['1']);
  });

  it('orders by gacha_ts then seq_id as text, newest first; an empty key selects every account', async () => {
    await t.s.db.insertGachaRows([
      gachaRow('1:777', '99'),
      gachaRow('1:777', '100'),
      gachaRow('2:888', '5', { gacha_ts: '1700000000001' }),
    ]);
    expect((await t.s.db.selectGachaRows('1:777')).map((r) => r.seq_id)).toEqual(['99', '100']);
    for (const key of ['', undefined, null]) {
      expect((await t.s.db.selectGachaRows(key)).map((r) => r.seq_id)).toEqual(['5', '99', '100']);
    }
  });

  it('keeps records of an account whose row is deleted, and stores records without an account', async () => {
    await t.s.db.upsertAccountRow({ uid: '1:777', hg_uid: '123', provider: 'hypergryph', channel_name: 'C', roles: '[]', added_at: 1 });
    await t.s.db.insertGachaRows([gachaRow('1:777', '1'), gachaRow('9:999', '1')]);
    await t.s.db.deleteAccountRow('1:777');
    expect(await t.s.db.selectAccountRows()).toEqual([]);
    expect(await t.s.db.selectGachaRows()).toHaveLength(2);
    await t.s.db.deleteGachaRows('1:777');
    expect((await t.s.db.selectGachaRows()).map((r) => r.uid)).toEqual(['9:999']);
  });
});

describe('a walk through a record table', () => {
  // Every page's sequence ids, walking `pageRows` rows a page; more than `most` pages fail the test
  // instead of letting a walk that never ends hang it.
  async function walk(uid: string | undefined, pageRows: number, most = 10) {
    const pages: string[][] = [];
    for await (const { table } of t.s.db.recordColumnPages('gacha_records', uid, pageRows)) {
      pages.push(table.column('seq_id').values() as string[]);
      if (pages.length > most) throw new Error('the walk did not end');
    }
    return pages;
  }

  it('goes on past texts that UTF-16 orders otherwise than the database', async () => {
    // The database orders texts by their UTF-8 bytes: U+1F600 after U+FF46, though its first
    // UTF-16 unit is the smaller.
    await t.s.db.insertGachaRows(['\u{1F600}', '\uFF46', 'a'].map((ts, i) => gachaRow('1:777', String(i), { gacha_ts: ts })));
    expect(await walk('1:777', 1)).toEqual([['0'], ['1'], ['2']]);
  });

  it.each([
    ['of every account', undefined],
    ['of one account', '1:777'],
  ])('stops with an error naming the table where a page does not move past the one before (%s)', async (_name, uid) => {
    await t.s.db.insertGachaRows(['1', '2', '3', '4', '5'].map((seq) => gachaRow('1:777', seq)));
    const pages = t.s.db.recordColumnPages('gacha_records', uid, 2);
    const first = (await pages.next()).value!.text;
    await pages.return(undefined);
    // The host answers every page as it answered the first: its last row never moves on.
    t.s.sql.host.handle('plugin:sql|select', () => first);
    await expect(walk(uid, 2)).rejects.toThrow('gacha_records: a page of the walk did not move past the one before');
  });
});

describe('rekeyRecordRows', () => {
  it('moves records to the new key; a pull already stored under it keeps that copy', async () => {
    await t.s.db.insertGachaRows([gachaRow('123', '1'), gachaRow('123', '2'), gachaRow('1:777', '2', { char_name: 'kept' })]);
    await t.s.db.insertWeaponRows([weaponRow('123', '7')]);
    await t.s.db.rekeyRecordRows('123', '1:777');
    const chars = await t.s.db.selectGachaRows();
    expect(chars.map((r) => [r.record_uid, r.uid, r.char_name]).sort()).toEqual([
      ['1:777_char_1', '1:777', 'Char 1'],
      ['1:777_char_2', '1:777', 'kept'],
    ]);
    expect((await t.s.db.selectWeaponRows()).map((r) => r.record_uid)).toEqual(['1:777_weapon_7']);
  });
});

describe('cleanupLocalDuplicates', () => {
  it('keeps the canonical record uid, else the smallest; other accounts untouched', async () => {
    await t.s.db.insertGachaRows([
      gachaRow('1:777', '5', { record_uid: '1:777_char_5' }),
      gachaRow('1:777', '5', { record_uid: '1:777_a_5' }),
      gachaRow('1:777', '6', { record_uid: 'x_6' }),
      gachaRow('1:777', '6', { record_uid: 'y_6' }),
      gachaRow('2:888', '5'),
    ]);
    await t.s.db.insertWeaponRows([weaponRow('1:777', '9', { record_uid: 'b' }), weaponRow('1:777', '9', { record_uid: 'a' })]);
    expect(await t.s.db.cleanupLocalDuplicates()).toEqual({ charDeleted: 2, weaponDeleted: 1 });
    expect((await t.s.db.selectGachaRows()).map((r) => r.record_uid).sort()).toEqual(['1:777_char_5', '2:888_char_5', 'x_6']);
    expect((await t.s.db.selectWeaponRows()).map((r) => r.record_uid)).toEqual(['a']);
  });

  it.each([
    // Canonical record uids are the primary key: nothing to group.
    ['every record uid canonical', [gachaRow('1:777', '1'), gachaRow('2:888', '1')], false],
    ['a record uid of another form, alone with its sequence id', [gachaRow('1:777', '1'), gachaRow('1:777', '2', { record_uid: 'x_2' })], true],
  ])('deletes nothing without duplicates: %s', async (_name, rows, grouped) => {
    await t.s.db.insertGachaRows(rows);
    expect(await t.s.db.cleanupLocalDuplicates()).toEqual({ charDeleted: 0, weaponDeleted: 0 });
    expect(t.s.sql.statements.some((st) => st.query.startsWith('DELETE'))).toBe(false);
    expect(t.s.sql.statements.some((st) => st.query.includes('GROUP BY uid, seq_id') && st.query.includes('gacha_records'))).toBe(grouped);
  });

  it('stops at a failing statement, logs it and returns the counts so far', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await t.s.db.insertGachaRows([gachaRow('1:777', '1', { record_uid: 'a' }), gachaRow('1:777', '1', { record_uid: 'b' })]);
    await t.s.db.insertGachaRows([gachaRow('1:777', '2', { record_uid: 'c' }), gachaRow('1:777', '2', { record_uid: 'd' })]);
    await t.s.db.insertWeaponRows([weaponRow('1:777', '1', { record_uid: 'a' }), weaponRow('1:777', '1', { record_uid: 'b' })]);
    t.s.sql.fault = (q, v) => (q.startsWith('DELETE FROM gacha_records') && v[0] === 'd' ? 'database is locked' : undefined);
    expect(await t.s.db.cleanupLocalDuplicates()).toEqual({ charDeleted: 1, weaponDeleted: 0 });
    expect(error).toHaveBeenCalledWith('清理本地重复记录失败:', 'database is locked');
    expect(await t.s.db.selectWeaponRows()).toHaveLength(2);
  });
});

describe('the storage trouble the window tells', () => {
  const status = () => import('./storageStatus');

  it('names an opening failure with the file, clears it once the file opens, and logs each failure', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    t.s.sql.host.handle('plugin:sql|load', () => {
      throw 'file is not a database';
    });
    await expect(t.s.db.selectAccountRows()).rejects.toBe('file is not a database');
    const { getStorageTrouble, storageUnreadable } = await status();
    expect(getStorageTrouble()).toEqual({ problem: 'damaged', during: 'open', path: ':memory:', readOnly: false });
    expect(storageUnreadable()).toBe(true);
    expect(error.mock.calls[0]).toEqual(['[storage] 打开数据库失败 (:memory:):', 'file is not a database']);
    // Not one of storage: told nowhere.
    t.s.sql.host.handle('plugin:sql|load', () => {
      throw 'Command plugin:sql|load not allowed by ACL';
    });
    await expect(t.s.db.getDb()).rejects.toBeTruthy();
    expect(getStorageTrouble()?.problem).toBe('damaged');
    t.s.sql.host.handle('plugin:sql|load', () => (t.s.sql.db, 'sqlite::memory:'));
    await t.s.db.selectAccountRows();
    expect(getStorageTrouble()).toBeNull();
  });

  it('keeps a write trouble through reads and clears it with the next write that works', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { getStorageTrouble, storageUnreadable } = await status();
    t.s.sql.fault = (q) => (q.startsWith('DELETE') ? 'database is locked' : undefined);
    await expect(t.s.db.deleteGachaRows('1:1')).rejects.toBe('database is locked');
    await t.s.db.selectGachaRows();
    expect(getStorageTrouble()).toMatchObject({ problem: 'locked', during: 'write' });
    expect(storageUnreadable()).toBe(false);
    t.s.sql.fault = null;
    await t.s.db.deleteGachaRows('1:1');
    expect(getStorageTrouble()).toBeNull();
  });

  it('opens a file the host opened read-only without touching its schema, and tells it', async () => {
    t.s.sql.uninstall();
    t.s = await openFreshStore({ seed: (db) => db.exec('CREATE TABLE accounts (uid TEXT PRIMARY KEY); PRAGMA query_only = 1') });
    const { getStorageTrouble, storageUnreadable } = await status();
    await t.s.db.getDb();
    expect(t.s.sql.statements.map((st) => st.query)).toEqual(['PRAGMA query_only']);
    expect(getStorageTrouble()).toEqual({ problem: 'readOnly', during: 'open', path: ':memory:', readOnly: true });
    expect(storageUnreadable()).toBe(false);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(t.s.db.deleteAccountRow('x')).rejects.toBe('attempt to write a readonly database');
    expect(getStorageTrouble()).toMatchObject({ problem: 'readOnly', during: 'open' });
  });

  it('never writes again to a file found damaged once open', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await t.s.db.insertGachaRows([gachaRow('1:1', '1')]);
    t.s.sql.fault = (q) => (q.startsWith('SELECT * FROM gacha_records') ? 'database disk image is malformed' : undefined);
    await expect(t.s.db.selectGachaRows()).rejects.toBe('database disk image is malformed');
    t.s.sql.fault = null;
    await t.s.db.selectGachaRows();
    const { getStorageTrouble } = await status();
    expect(getStorageTrouble()).toMatchObject({ problem: 'damaged', during: 'read' });
    const sent = t.s.sql.statements.length;
    await expect(t.s.db.deleteGachaRows('1:1')).rejects.toBe('database disk image is malformed');
    await expect(t.s.db.insertAllOrNothing({ accounts: [], gacha: [gachaRow('1:1', '2')], weapons: [] })).rejects.toBe('database disk image is malformed');
    expect(t.s.sql.statements.length).toBe(sent);
  });
});
