import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it, vi } from 'vitest';
import { EXPORTED_AT, goldenAccounts, goldenCharRecords, goldenWeaponRecords } from './testing/goldenData';
import { captureStorageChanges, freshStoreEachTest, openFreshStore } from './testing/freshStore';
import { playStagedFiles } from './testing/blobs';
import { backupReadWhole } from './testing/exportOracle';
import { charRecord, gachaRow, weaponRecord, weaponRow } from './testing/fixtures';
import type { ExportData, GachaRow, WeaponRow } from './types';

const t = freshStoreEachTest();

async function seedGoldenData() {
  await t.s.accounts.saveAccounts(goldenAccounts);
  await t.s.records.saveGachaRecords(goldenCharRecords);
  await t.s.records.saveWeaponRecords(goldenWeaponRecords);
  t.changes.seen.length = 0;
}

// A file an export stages in the host, as bytes.
async function staged(make: () => Promise<string>): Promise<Buffer> {
  const files = playStagedFiles(t.s.sql.host);
  return files.bytesOf(await make());
}

// The files as the settings page writes them, as bytes.
async function exportFileBytes() {
  vi.useFakeTimers({ now: EXPORTED_AT, toFake: ['Date'] });
  const json = await staged(() => t.s.io.stageBackupFile());
  vi.useRealTimers();
  return { json, csv: await staged(() => t.s.io.stageCsvFile()) };
}

async function exportFiles() {
  const { json, csv } = await exportFileBytes();
  return { json: json.toString('utf8'), csv: csv.toString('utf8') };
}

const golden = (name: string) => path.join(import.meta.dirname, '__golden__', name);

function matchGolden(name: string, bytes: Buffer) {
  if (process.env.UPDATE_GOLDEN) writeFileSync(golden(name), bytes);
  expect(bytes.equals(readFileSync(golden(name)))).toBe(true);
}

describe('exports of a fixed data set', () => {
  it('match the golden files byte for byte', async () => {
    await seedGoldenData();
    const { json, csv } = await exportFileBytes();
    matchGolden('export.vaskmoorgacha.json', json);
    matchGolden('export.csv', csv);
  });

  it('re-imported into the same store, store nothing new', async () => {
    await seedGoldenData();
    const { json, csv } = await exportFiles();
    const before = t.s.sql.db.prepare('SELECT COUNT(*) AS n FROM gacha_records').get();
    // The file's accounts are counted, known or not; no record is new.
    expect(await t.s.io.importData(JSON.parse(json))).toEqual({ accounts: 3, charRecords: 0, weaponRecords: 0, refused: 0, accepted: 11, reasons: [] });
    expect(await t.s.io.importRecordsFromCSV(csv)).toEqual({ charRecords: 0, weaponRecords: 0, errors: [], refused: 0, accepted: 8, reasons: [] });
    expect(t.s.sql.db.prepare('SELECT COUNT(*) AS n FROM gacha_records').get()).toEqual(before);
    expect(await exportFiles()).toEqual({ json, csv });
  });

  it('imported into an empty store, restore everything with the same fields', async () => {
    await seedGoldenData();
    const { json, csv } = await exportFiles();
    const exported = JSON.parse(json);
    t.s.sql.uninstall();
    t.s = await openFreshStore();
    t.changes.stop();
    t.changes = captureStorageChanges();
    expect(await t.s.io.importData(JSON.parse(json))).toEqual({ accounts: 3, charRecords: 5, weaponRecords: 3, refused: 0, accepted: 11, reasons: [] });
    expect(t.changes.reasons()).toEqual(['importData']);
    expect(await exportFiles()).toEqual({ json, csv });
    expect(exported.accounts[2]).toEqual({ uid: '555', channelName: 'bare', roles: [], addedAt: 1_716_000_000_000, provider: 'hypergryph', hgUid: '555' });

    t.s.sql.uninstall();
    t.s = await openFreshStore();
    expect(await t.s.io.importRecordsFromCSV(csv)).toEqual({ charRecords: 5, weaponRecords: 3, errors: [], refused: 0, accepted: 8, reasons: [] });
    expect(await t.s.records.getGachaRecords()).toEqual(exported.records);
    expect(await t.s.records.getWeaponRecords()).toEqual(exported.weaponRecords);
  });
});

describe('exports of a long history', () => {
  // Three pages of character rows and two of weapon rows, in UTF-8 parts of more than one blob:
  // times in milliseconds, seconds and date text, ten-pulls whose sequence ids change length, and
  // a group of rows with one pull time and sequence id that straddles the end of the first page.
  async function seedLongHistory() {
    await t.s.db.getDb();
    const db = t.s.sql.db;
    const chars = db.prepare(`INSERT INTO gacha_records VALUES (@record_uid, @uid, @pool_id, @pool_name, @char_id, @char_name, @rarity, @is_new, @is_free, @gacha_ts, @seq_id, @fetched_at, @category)`);
    const weapons = db.prepare(`INSERT INTO weapon_records VALUES (@record_uid, @uid, @pool_id, @pool_name, @weapon_id, @weapon_name, @weapon_type, @rarity, @is_new, @gacha_ts, @seq_id, @fetched_at, @category)`);
    const time = (i: number) => {
      const ms = 1_700_000_000_000 + Math.floor(i / 10) * 60_000;
      if (i % 997 === 0) return String(Math.floor(ms / 1000));
      if (i % 1499 === 0) return new Date(ms).toISOString().replace('T', ' ').slice(0, 19);
      return String(ms);
    };
    const names = ['限定寻访', 'Pool, "A"', '常驻'];
    db.transaction(() => {
      for (let i = 0; i < 12_345; i++) {
        chars.run(gachaRow('1:777', String(95 + i), { gacha_ts: time(i), pool_name: names[i % 3], char_name: `干员${i % 41}`, is_new: i % 7 === 0 ? 1 : 0, is_free: i % 50 === 0 ? 1 : 0 }));
      }
      for (let k = 0; k < 40; k++) chars.run(gachaRow(`9:${k}`, '500', { gacha_ts: String(1_700_000_000_000 + 736 * 60_000) }));
      for (let i = 0; i < 5_100; i++) weapons.run(weaponRow('1:777', String(i), { gacha_ts: time(i * 2), weapon_name: `武器${i % 13}` }));
    })();
    return 12_345 + 40 + 5_100;
  }

  it('hold every record once, in the database order, written as JSON.stringify writes the whole; the CSV in newest-first order', async () => {
    const total = await seedLongHistory();
    const { json, csv } = await exportFiles();

    const data = JSON.parse(json) as { records: { recordUid: string; gachaTs: string; seqId: string }[]; weaponRecords: typeof data.records };
    expect(json).toBe(JSON.stringify(data, null, 2));
    const byUid = (list: { recordUid: string }[]) => [...list].sort((a, b) => (a.recordUid < b.recordUid ? -1 : 1));
    expect(byUid(data.records)).toEqual(byUid(await t.s.records.getGachaRecords()));
    expect(byUid(data.weaponRecords)).toEqual(byUid(await t.s.records.getWeaponRecords()));
    for (const list of [data.records, data.weaponRecords]) {
      const keys = list.map((r) => [r.gachaTs, r.seqId]);
      expect(keys.every(([ts, seq], i) => i === 0 || ts < keys[i - 1][0] || (ts === keys[i - 1][0] && seq <= keys[i - 1][1]))).toBe(true);
    }

    expect(csv.startsWith('\uFEFFrecordUid,')).toBe(true);
    const lines = csv.split('\n').slice(1);
    expect(lines).toHaveLength(total);
    const newestFirst = t.s.records.sortRecordsNewestFirst([...data.records, ...(data.weaponRecords ?? [])]);
    expect(lines.map((line) => line.split(',')[0])).toEqual(newestFirst.map((r) => r.recordUid));
    expect(lines).toContain('1:777_char_95,1:777,character,special_1_0_1,限定寻访,c95,干员0,,4,1,1,1700000000,95,1700000100000');
    expect(lines).toContain('1:777_char_96,1:777,character,special_1_0_1,"Pool, ""A""",c96,干员1,,4,0,0,1700000000000,96,1700000100000');
    expect('\uFEFF' + (await t.s.io.exportAllRecordsToCSV())).toBe(csv);
  }, 30_000);

  it('give as exportData what reading every account and record whole gives, and the backup file holds it', async () => {
    await seedLongHistory();
    await t.s.accounts.saveAccounts(goldenAccounts);
    vi.useFakeTimers({ now: EXPORTED_AT, toFake: ['Date'] });
    const data = await t.s.io.exportData();
    expect(data).toEqual(await backupReadWhole(t.s));
    expect(JSON.parse((await staged(() => t.s.io.stageBackupFile())).toString('utf8'))).toEqual(data);
  }, 30_000);

  it.each(['stageBackupFile', 'stageCsvFile'] as const)('%s stops reading at the page after an abort', async (name) => {
    await seedLongHistory();
    const making = new AbortController();
    const pageReads = () => t.s.sql.statements.filter((s) => s.query.includes('page_key'));
    t.s.sql.fault = (query) => {
      if (query.includes('page_key')) making.abort(new Error('cancelled'));
      return undefined;
    };
    await expect(t.s.io[name](making.signal)).rejects.toThrow('cancelled');
    // The first page, and the one asked for before it was worked on.
    expect(pageReads().map((s) => s.query.split(' FROM ')[1].split(' ')[0])).toEqual(['gacha_records', 'gacha_records']);
  }, 30_000);
});

describe('the CSV table of a long history in database order', () => {
  // Both tables over several pages, their pulls interleaved in time in ten-pulls; a character and
  // a weapon at one time with one sequence id; forty accounts' pulls at one time and sequence id;
  // cells that need quotes, and others of two-, three- and four-byte characters. Nothing in it
  // keeps merging the tables from giving the sorted order.
  const names = ['限定寻访', 'Pool, "A"', 'two\rlines', 'é😀'];
  function seed(extra: (chars: (row: GachaRow) => void, weapons: (row: WeaponRow) => void) => void = () => {}) {
    const db = t.s.sql.db;
    const chars = db.prepare(`INSERT INTO gacha_records VALUES (@record_uid, @uid, @pool_id, @pool_name, @char_id, @char_name, @rarity, @is_new, @is_free, @gacha_ts, @seq_id, @fetched_at, @category)`);
    const weapons = db.prepare(`INSERT INTO weapon_records VALUES (@record_uid, @uid, @pool_id, @pool_name, @weapon_id, @weapon_name, @weapon_type, @rarity, @is_new, @gacha_ts, @seq_id, @fetched_at, @category)`);
    const time = (ten: number) => String(1_700_000_000_000 + ten * 60_000);
    db.transaction(() => {
      for (let i = 0; i < 9_000; i++) {
        const ten = Math.floor(i / 10);
        const row = { gacha_ts: time(ten), pool_name: names[ten % names.length], is_new: i % 7 === 0 ? 1 : 0, is_free: i % 50 === 0 ? 1 : 0 };
        if (ten % 3 === 0) weapons.run(weaponRow('1:777', String(100_000 + i), row));
        else chars.run(gachaRow('1:777', String(100_000 + i), row));
      }
      chars.run(gachaRow('1:777', '200000', { gacha_ts: time(450) }));
      weapons.run(weaponRow('1:777', '200000', { gacha_ts: time(450) }));
      for (let k = 0; k < 40; k++) chars.run(gachaRow(`9:${k}`, '150000', { gacha_ts: time(300) }));
      extra((row) => chars.run(row), (row) => weapons.run(row));
    })();
  }

  const pageReads = () => t.s.sql.statements.filter((st) => st.query.includes('page_key')).length;

  // The lines after the header, and how many pages were read for them.
  async function csvLines() {
    const readBefore = pageReads();
    const csv = await staged(() => t.s.io.stageCsvFile());
    expect(csv.subarray(0, 3).equals(Buffer.from([0xef, 0xbb, 0xbf]))).toBe(true);
    return { lines: csv.toString('utf8').slice(1).split('\n').slice(1), reads: pageReads() - readBefore };
  }

  it('lists every record once, newest first, as sorting the keys of all of them gives', async () => {
    await t.s.db.getDb();
    seed();
    const { lines } = await csvLines();
    const data = JSON.parse((await staged(() => t.s.io.stageBackupFile())).toString('utf8')) as ExportData;
    const newestFirst = t.s.records.sortRecordsNewestFirst([...data.records, ...(data.weaponRecords ?? [])]);
    expect(lines.map((line) => line.split(',')[0])).toEqual(newestFirst.map((r) => r.recordUid));
    // On equal keys the character goes before the weapon.
    const at = (uid: string) => lines.findIndex((line) => line.startsWith(`${uid},`));
    expect(at('1:777_weapon_200000') - at('1:777_char_200000')).toBe(1);
    expect(lines).toEqual(
      expect.arrayContaining([
        '1:777_char_100010,1:777,character,special_1_0_1,"Pool, ""A""",c100010,Char 100010,,4,0,0,1700000060000,100010,1700000100000',
        '1:777_char_100050,1:777,character,special_1_0_1,"Pool, ""A""",c100050,Char 100050,,4,0,1,1700000300000,100050,1700000100000',
        '1:777_char_100020,1:777,character,special_1_0_1,"two\rlines",c100020,Char 100020,,4,0,0,1700000120000,100020,1700000100000',
        '1:777_weapon_100000,1:777,weapon,weponbox_1_0_1,限定寻访,w100000,Weapon 100000,sword,4,1,0,1700000000000,100000,1700000100000',
        '1:777_weapon_100030,1:777,weapon,weponbox_1_0_1,é😀,w100030,Weapon 100030,sword,4,0,0,1700000180000,100030,1700000100000',
      ]),
    );
  }, 30_000);

  // Rows the database lists last but that break the order merging needs, so that many lines are
  // made before the whole table is made anew from sorted keys.
  it.each([
    ['a sequence id that is no number', gachaRow('1:777', 'x', { gacha_ts: '1600000000000', record_uid: 'odd' }), 'last'],
    ['a pull time that sorts last as text and reads as the newest', weaponRow('1:777', '300000', { gacha_ts: ' 1800000000000', record_uid: 'odd' }), 'first'],
  ] as const)('with %s, lists the other records as before', async (_what, odd, where) => {
    await t.s.db.getDb();
    seed();
    const before = await csvLines();
    t.s.sql.db.exec('DELETE FROM gacha_records; DELETE FROM weapon_records');
    seed((chars, weapons) => (odd.category === 'character' ? chars(odd as GachaRow) : weapons(odd as WeaponRow)));
    const after = await csvLines();
    expect(after.lines).toHaveLength(before.lines.length + 1);
    expect(after.lines.filter((line) => !line.startsWith('odd,'))).toEqual(before.lines);
    expect(where === 'first' ? after.lines[0] : after.lines[after.lines.length - 1]).toMatch(/^odd,/);
    // Every page was read again for the table made anew.
    expect(after.reads).toBeGreaterThanOrEqual(2 * before.reads);
  }, 30_000);
});

describe('importData', () => {
  it('adds only unknown accounts and records; stored ones keep their values', async () => {
    await t.s.accounts.saveAccount({ uid: '1:777', provider: 'hypergryph', channelName: 'mine', roles: [], addedAt: 1 });
    await t.s.records.saveGachaRecords([charRecord]);
    const result = await t.s.io.importData({
      schemaVersion: 2,
      exportedAt: 0,
      accounts: [
        { uid: '1:777', provider: 'gryphline', channelName: 'theirs', roles: [], addedAt: 2 },
        { uid: '2:1', provider: 'hypergryph', channelName: 'new', roles: [], addedAt: 3 },
      ],
      records: [{ ...charRecord, charName: 'theirs' }, { ...charRecord, recordUid: 'x', seqId: '5' }, { ...charRecord, recordUid: 'x', seqId: '5' }],
    });
    expect(result).toEqual({ accounts: 2, charRecords: 1, weaponRecords: 0, refused: 0, accepted: 5, reasons: [] });
    expect((await t.s.accounts.getAccounts()).map((a) => [a.uid, a.channelName])).toEqual([['2:1', 'new'], ['1:777', 'mine']]);
    expect((await t.s.records.getGachaRecords()).map((r) => [r.recordUid, r.charName]).sort()).toEqual([['1:777_char_100', 'Ash'], ['x', 'Ash']]);
  });

  it('checks presence and type of every entry, stores the valid ones and keeps the first five reasons', async () => {
    const goodAccount = { uid: '1:1', channelName: 'ok', roles: [], addedAt: 1, provider: 'hypergryph' as const };
    const result = await t.s.io.importData({
      schemaVersion: 2,
      exportedAt: 0,
      accounts: [
        { uid: '', channelName: 'x', roles: [], addedAt: 1 },
        { ...goodAccount, uid: '2:2', addedAt: 'soon' },
        { ...goodAccount, uid: '3:3', roles: 'none' },
        goodAccount,
      ] as never,
      records: [
        charRecord,
        { ...charRecord, recordUid: 'r2', poolName: { evil: 1 } },
        { ...charRecord, recordUid: 'r3', rarity: 'abc' },
        { ...charRecord, recordUid: 'r4', rarity: 1e308 },
        { ...charRecord, recordUid: 'r5', fetchedAt: 'soon' },
        { ...charRecord, recordUid: 'r6', gachaTs: true },
        { ...charRecord, recordUid: 'r7', seqId: undefined },
        { ...charRecord, recordUid: 'r8', seqId: '8', isNew: 'yes' },
      ] as never,
      weaponRecords: [weaponRecord, { ...weaponRecord, recordUid: 'w2', weaponType: null }, 'junk'] as never,
    });
    expect(result).toEqual({
      accounts: 1,
      charRecords: 1,
      weaponRecords: 1,
      refused: 12,
      accepted: 3,
      reasons: [
        { entry: 'account', at: 1, field: 'uid', problem: 'missing' },
        { entry: 'account', at: 2, field: 'addedAt', problem: 'type' },
        { entry: 'account', at: 3, field: 'roles', problem: 'type' },
        { entry: 'character', at: 2, field: 'poolName', problem: 'type' },
        { entry: 'character', at: 3, field: 'rarity', problem: 'type' },
      ],
    });
    const stored = (table: string) => t.s.sql.db.prepare(`SELECT * FROM ${table}`).all();
    expect(stored('accounts')).toMatchObject([{ uid: '1:1' }]);
    expect(stored('gacha_records')).toMatchObject([{ record_uid: '1:777_char_100', rarity: 6 }]);
    expect(stored('weapon_records')).toMatchObject([{ record_uid: '1:777_weapon_7' }]);
  });

  it('stores values that the columns take without loss as the columns types; refuses the others', async () => {
    // As another tool writes them: numbers as text, ids as numbers, flags as 0/1.
    const result = await t.s.io.importData({
      schemaVersion: 2,
      exportedAt: 0,
      accounts: [{ uid: '1:1', channelName: 7, roles: [], addedAt: '1716000000000', hgUid: 10001, provider: 'hypergryph' }],
      records: [
        { ...charRecord, recordUid: 'n1', seqId: 101, rarity: '6', isNew: 1, isFree: '0', poolName: 12, gachaTs: 1700000000000, fetchedAt: '1700000100000' },
        { ...charRecord, recordUid: 'n2', seqId: '102', rarity: '6.5' },
        { ...charRecord, recordUid: 'n3', seqId: '103', isNew: 'true' },
      ],
      weaponRecords: [{ ...weaponRecord, rarity: '5', isNew: 0, weaponType: 3 }],
    } as never);
    expect(result).toMatchObject({
      accounts: 1,
      charRecords: 1,
      weaponRecords: 1,
      refused: 2,
      reasons: [
        { entry: 'character', at: 2, field: 'rarity', problem: 'type' },
        { entry: 'character', at: 3, field: 'isNew', problem: 'type' },
      ],
    });
    const row = (query: string) => t.s.sql.db.prepare(query).get();
    expect(row('SELECT channel_name, typeof(added_at) AS t, added_at, hg_uid FROM accounts')).toEqual({ channel_name: '7', t: 'integer', added_at: 1716000000000, hg_uid: '10001' });
    expect(row(`SELECT typeof(rarity) || typeof(seq_id) || typeof(pool_name) || typeof(gacha_ts) || typeof(fetched_at) AS t,
      rarity, seq_id, pool_name, is_new, is_free, gacha_ts, fetched_at FROM gacha_records`)).toEqual({
      t: 'integertexttexttextinteger', rarity: 6, seq_id: '101', pool_name: '12', is_new: 1, is_free: 0, gacha_ts: '1700000000000', fetched_at: 1700000100000,
    });
    expect(row('SELECT typeof(rarity) AS t, rarity, is_new, weapon_type FROM weapon_records')).toEqual({ t: 'integer', rarity: 5, is_new: 0, weapon_type: '3' });
  });

  it('checks the lists before writing anything', async () => {
    const bad = [
      [{}, '导入数据缺少 accounts 列表'],
      [{ accounts: [goldenAccounts[0]] }, '导入数据缺少 records 列表'],
      [{ accounts: [goldenAccounts[0]], records: [], weaponRecords: {} }, '导入数据的 weaponRecords 不是列表'],
      [null, '导入数据缺少 accounts 列表'],
    ] as const;
    for (const [data, message] of bad) await expect(t.s.io.importData(data as never)).rejects.toThrow(message);
    expect(t.s.sql.statements.filter((st) => !st.query.startsWith('CREATE') && !st.query.startsWith('PRAGMA'))).toEqual([]);
    expect(t.changes.seen).toEqual([]);
  });

  it('imports a backup without weapon records', async () => {
    const result = await t.s.io.importData({ schemaVersion: 2, exportedAt: 0, accounts: [], records: [charRecord] });
    expect(result).toEqual({ accounts: 0, charRecords: 1, weaponRecords: 0, refused: 0, accepted: 1, reasons: [] });
    expect(t.changes.reasons()).toEqual(['importData']);
  });

  it('writes nothing at all when the store fails part-way, and says why', async () => {
    await seedGoldenData();
    const data = JSON.parse((await exportFiles()).json);
    t.s.sql.uninstall();
    t.s = await openFreshStore();
    t.changes.stop();
    t.changes = captureStorageChanges();
    t.s.sql.fault = (q) => (q.startsWith('INSERT OR IGNORE INTO weapon_records') ? 'database or disk is full' : undefined);
    await expect(t.s.io.importData(data)).rejects.toBe('database or disk is full');
    for (const table of ['accounts', 'gacha_records', 'weapon_records']) {
      expect(t.s.sql.db.prepare(`SELECT count(*) AS n FROM ${table}`).get(), table).toEqual({ n: 0 });
    }
    expect(t.changes.seen).toEqual([]);
  });

  it('stores a large file in a few calls of one statement for many rows, all in one transaction', async () => {
    const records = Array.from({ length: 5100 }, (_, i) => ({ ...charRecord, recordUid: `r${i}`, seqId: String(i) }));
    expect(await t.s.io.importData({ schemaVersion: 2, exportedAt: 0, accounts: goldenAccounts, records })).toMatchObject({
      accounts: 3,
      charRecords: 5100,
    });
    const inserts = t.s.sql.host.calls.filter((c) => String(c.args.query).startsWith('INSERT'));
    expect(inserts.map((c) => [String(c.args.query).split(' (')[0], (c.args.rows as unknown[]).length, c.args.last])).toEqual([
      ['INSERT OR IGNORE INTO accounts', 3, false],
      ['INSERT OR IGNORE INTO gacha_records', 5000, false],
      ['INSERT OR IGNORE INTO gacha_records', 100, true],
    ]);
    expect(new Set(inserts.map((c) => c.args.batch)).size).toBe(1);
    expect(t.s.sql.db.prepare('SELECT count(*) AS n FROM gacha_records').get()).toEqual({ n: 5100 });
  });
});

describe('numbers in files', () => {
  const REFUSED = 'refused';
  type Field = 'fetchedAt' | 'rarity' | 'gachaTs' | 'seqId';
  const COLUMN: Record<Field, string> = { fetchedAt: 'fetched_at', rarity: 'rarity', gachaTs: 'gacha_ts', seqId: 'seq_id' };
  const SAFE_MAX = '9007199254740991';

  // What one record of a file stores for the field: the column's value, or REFUSED with the reason
  // the import names.
  async function stored(field: Field, take: () => Promise<{ reasons: { field: string | null; problem: string }[] }>) {
    const result = await take();
    if (result.reasons.length > 0) {
      expect(result.reasons).toEqual([expect.objectContaining({ field, problem: 'type' })]);
      return REFUSED;
    }
    const row = t.s.sql.db.prepare(`SELECT ${COLUMN[field]} AS v, typeof(${COLUMN[field]}) AS t FROM gacha_records WHERE record_uid = 'n'`).get() as { v: unknown; t: string };
    t.s.sql.db.exec('DELETE FROM gacha_records');
    // The integer columns must hold integers, the others text.
    expect(row.t).toBe(field === 'fetchedAt' || field === 'rarity' ? 'integer' : 'text');
    return row.v;
  }
  // The value written into the backup's JSON text as it stands: a number literal or a string.
  const fromJson = (field: Field, literal: string) => () =>
    t.s.io.importData(JSON.parse(`{"accounts": [], "records": [${JSON.stringify({ ...charRecord, recordUid: 'n' }).replace(/}$/, `, "${field}": ${literal}}`)}]}`));
  const header = 'recordUid,uid,category,poolId,poolName,itemId,itemName,itemType,rarity,isNew,isFree,gachaTs,seqId,fetchedAt';
  const cells = { rarity: '6', gachaTs: '1700000000000', seqId: '100', fetchedAt: '1700000100000' };
  const fromCsv = (field: Field, cell: string) => () => {
    const line = { ...cells, [field]: cell };
    return t.s.io.importRecordsFromCSV(`${header}\nn,1:777,character,p,P,c,N,,${line.rarity},0,0,${line.gachaTs},${line.seqId},${line.fetchedAt}`);
  };

  // A number obeys its text's rule: only safe integers in the integer columns, as gachaTs and as
  // seqId. [value as written, JSON number, the same as JSON text, the same as a CSV cell] per field.
  // A CSV number cell reads its leading integer.
  it.each<[string, Field, unknown, unknown, unknown]>([
    ['1700000000000', 'fetchedAt', 1700000000000, 1700000000000, 1700000000000],
    ['1700000000000.5', 'fetchedAt', REFUSED, REFUSED, 1700000000000],
    ['1e20', 'fetchedAt', REFUSED, REFUSED, 1],
    ['9007199254740993', 'fetchedAt', REFUSED, REFUSED, REFUSED],
    ['17000000000000001', 'fetchedAt', REFUSED, REFUSED, REFUSED],
    ['-0', 'fetchedAt', 0, 0, 0],
    ['-1700000000000', 'fetchedAt', -1700000000000, -1700000000000, -1700000000000],
    [SAFE_MAX, 'fetchedAt', Number(SAFE_MAX), Number(SAFE_MAX), Number(SAFE_MAX)],
    ['6.5', 'rarity', REFUSED, REFUSED, 6],
    ['1e20', 'rarity', REFUSED, REFUSED, 1],
    ['9007199254740993', 'rarity', REFUSED, REFUSED, REFUSED],
    ['-0', 'rarity', 0, 0, 0],
    [SAFE_MAX, 'rarity', Number(SAFE_MAX), Number(SAFE_MAX), Number(SAFE_MAX)],
    ['1700000000000', 'gachaTs', '1700000000000', '1700000000000', '1700000000000'],
    ['1700000000', 'gachaTs', '1700000000', '1700000000', '1700000000'],
    ['1700000000000.5', 'gachaTs', REFUSED, REFUSED, REFUSED],
    ['1e20', 'gachaTs', REFUSED, REFUSED, REFUSED],
    ['9007199254740993', 'gachaTs', REFUSED, REFUSED, REFUSED],
    ['17000000000000001', 'gachaTs', REFUSED, REFUSED, REFUSED],
    ['0', 'gachaTs', '0', '0', '0'],
    // Past the last date the date functions read.
    [SAFE_MAX, 'gachaTs', REFUSED, REFUSED, REFUSED],
    ['100', 'seqId', '100', '100', '100'],
    ['1700000000000.5', 'seqId', REFUSED, '1700000000000.5', '1700000000000.5'],
    ['1e20', 'seqId', REFUSED, '1e20', '1e20'],
    ['9007199254740993', 'seqId', REFUSED, '9007199254740993', '9007199254740993'],
    ['-0', 'seqId', '0', '-0', '-0'],
    [SAFE_MAX, 'seqId', SAFE_MAX, SAFE_MAX, SAFE_MAX],
  ])('%s as %s: %j as a number, %j as text, %j in a CSV cell', async (value, field, asNumber, asText, inCsv) => {
    expect(await stored(field, fromJson(field, value))).toEqual(asNumber);
    expect(await stored(field, fromJson(field, JSON.stringify(value)))).toEqual(asText);
    expect(await stored(field, fromCsv(field, value))).toEqual(inCsv);
  });

  it.each(['NaN', 'Infinity', '-Infinity', '0x10', '1_000', ''])('text %j in the integer and time columns is refused', async (text) => {
    for (const field of ['fetchedAt', 'rarity', 'gachaTs'] as const) {
      const result = await fromJson(field, JSON.stringify(text))();
      expect(result.reasons).toEqual([{ entry: 'character', at: 1, field, problem: text === '' ? 'missing' : 'type' }]);
    }
  });
});

describe('what an import stored', () => {
  // Edge values of every kind a file may hold: the largest safe integer, 0, -0 and negative
  // integers, times in seconds and milliseconds, as numbers and as text, date text, and text
  // columns that look like numbers.
  const SAFE_MAX = Number.MAX_SAFE_INTEGER;
  const edgeFile = () => ({
    schemaVersion: 2,
    exportedAt: 0,
    accounts: [{ uid: '1:777', channelName: '0', roles: [], addedAt: String(SAFE_MAX), hgUid: 10001, provider: 'hypergryph' }],
    records: [
      { ...charRecord, recordUid: 'e1', seqId: SAFE_MAX, fetchedAt: SAFE_MAX, rarity: 0, gachaTs: '1700000000' },
      { ...charRecord, recordUid: 'e2', seqId: '9007199254740993', fetchedAt: 0, rarity: -1, gachaTs: 1700000000000 },
      { ...charRecord, recordUid: 'e3', seqId: '-0', fetchedAt: -1, gachaTs: '0001700000000000' },
      { ...charRecord, recordUid: 'e4', seqId: 5, fetchedAt: '1700000000', gachaTs: '9999999999' },
      { ...charRecord, recordUid: 'e5', seqId: '6', fetchedAt: -0, gachaTs: '10000000000', poolId: '007', poolName: '1e3', charId: '9007199254740993', charName: '-0' },
      { ...charRecord, recordUid: 'e6', seqId: '7', fetchedAt: '-1700000100000', rarity: '6', isNew: 1, isFree: '0', gachaTs: '2024-01-01 12:00:00' },
      { ...charRecord, recordUid: 'e7', seqId: '8', gachaTs: 0 },
      // Numbers whose text is refused are refused too: nothing is stored that its export cannot bring back.
      { ...charRecord, recordUid: 'x1', seqId: '9', fetchedAt: 1700000100000.5 },
      { ...charRecord, recordUid: 'x2', seqId: '10', fetchedAt: 1e20 },
      { ...charRecord, recordUid: 'x3', seqId: '11', gachaTs: 17000000000000001 },
      { ...charRecord, recordUid: 'x4', seqId: '12', gachaTs: 1700000000000.5 },
      { ...charRecord, recordUid: 'x5', seqId: 9007199254740993 },
    ],
    weaponRecords: [
      { ...weaponRecord, recordUid: 'w1', seqId: SAFE_MAX, fetchedAt: SAFE_MAX, rarity: '5', weaponId: '0x10', weaponType: '12.50', gachaTs: 1700000000 },
      { ...weaponRecord, recordUid: 'w2', seqId: '-1', fetchedAt: -5, rarity: -0, weaponName: '00', gachaTs: '1700000000000' },
    ],
  });
  // Every row with the storage class of each value.
  const rows = () =>
    ['gacha_records', 'weapon_records'].map((table) =>
      t.s.sql.db.prepare(`SELECT *, typeof(rarity) || typeof(gacha_ts) || typeof(seq_id) || typeof(fetched_at) AS types FROM ${table} ORDER BY record_uid`).all(),
    );

  it('goes through the program\'s own JSON and CSV exports and back unchanged', async () => {
    expect(await t.s.io.importData(edgeFile() as never)).toMatchObject({
      accounts: 1,
      charRecords: 7,
      weaponRecords: 2,
      refused: 5,
      reasons: ['fetchedAt', 'fetchedAt', 'gachaTs', 'gachaTs', 'seqId'].map((field, i) => ({ entry: 'character', at: 8 + i, field, problem: 'type' })),
    });
    const stored = rows();
    expect(stored.flat().map((r) => (r as { types: string }).types)).toEqual(Array(9).fill('integertexttextinteger'));
    expect(stored[0].map((r) => (r as { fetched_at: number }).fetched_at)).toEqual([SAFE_MAX, 0, -1, 1700000000, 0, -1700000100000, 1_700_000_100_000]);
    expect(stored[0].map((r) => (r as { gacha_ts: string }).gacha_ts)).toEqual(['1700000000', '1700000000000', '0001700000000000', '9999999999', '10000000000', '2024-01-01 12:00:00', '0']);
    const { json, csv } = await exportFiles();

    t.s.sql.uninstall();
    t.s = await openFreshStore();
    expect(await t.s.io.importData(JSON.parse(json))).toMatchObject({ charRecords: 7, weaponRecords: 2, refused: 0 });
    expect(rows()).toEqual(stored);
    expect(await exportFiles()).toEqual({ json, csv });

    t.s.sql.uninstall();
    t.s = await openFreshStore();
    expect(await t.s.io.importRecordsFromCSV(csv)).toMatchObject({ charRecords: 7, weaponRecords: 2, refused: 0, errors: [] });
    expect(rows()).toEqual(stored);
    expect((await exportFiles()).csv).toBe(csv);
  });
});

describe('CSV cells', () => {
  it.each([
    [null, ''],
    [undefined, ''],
    ['plain', 'plain'],
    ['a,b', '"a,b"'],
    ['say "hi"', '"say ""hi"""'],
    ['two\nlines', '"two\nlines"'],
    ['cr\r', '"cr\r"'],
    [6, '6'],
    [true, 'true'],
    [new Date(Date.UTC(2024, 0, 2)), '2024-01-02T00:00:00.000Z'],
    [{ a: 1 }, '"{""a"":1}"'],
    [' =SUM(A1) ', ' =SUM(A1) '],
  ])('escapes %j as %j', (value, cell) => {
    expect(t.s.io.escapeCsvCell(value)).toBe(cell);
  });

  it('parses quoted cells and trims and unquotes each cell', () => {
    expect(t.s.io.parseCsvLine('a,"b,c","d ""e""",,  f  ')).toEqual(['a', 'b,c', 'd "e"', '', 'f']);
    expect(t.s.io.parseCsvLine('"""quoted"""')).toEqual(['quoted']);
    expect(t.s.io.unquoteCsvCell('  "a""b"  ')).toBe('a"b');
  });
});

describe('importRecordsFromCSV', () => {
  const header = 'recordUid,uid,category,poolId,poolName,itemId,itemName,itemType,rarity,isNew,isFree,gachaTs,seqId,fetchedAt';

  it('refuses an empty or unknown table without storing or notifying', async () => {
    const noTable = (error: string) => ({ charRecords: 0, weaponRecords: 0, errors: [error], refused: 0, accepted: 0, reasons: [] });
    expect(await t.s.io.importRecordsFromCSV(`${header}\n  \n`)).toEqual(noTable('CSV 文件为空或格式错误'));
    expect(await t.s.io.importRecordsFromCSV('{"accounts": []}\n{}')).toEqual(noTable('无法识别的 CSV 格式，请使用本软件导出的 CSV 文件'));
    expect(t.s.sql.host.calls).toEqual([]);
    expect(t.changes.seen).toEqual([]);
  });

  it('reads flags and leading integers, refuses cells of the wrong type and lines of other categories', async () => {
    const csv = [
      header,
      'r1,1:1,character,p,P,c1,N,,6★,TRUE,1,1700000000000,1,1700000000001',
      'r2,1:1,character,p,P,c2,N,,abc,yes,0,1700000000000,2,1',
      'r3,1:1,weapon,p,P,w1,W,sword,5,true,,1700000000000,3,',
      'r4,1:1,other,p,P,c3,N,,5,1,1,1700000000000,4,5',
      'r5,1:1,character,p,P,c2,N,,4,0,0,soon,5,1',
      'r6,1:1,character,p,P,c2,N,,4,0,0,1700000000000,6,x',
    ].join('\r\n');
    expect(await t.s.io.importRecordsFromCSV(csv)).toEqual({
      charRecords: 1,
      weaponRecords: 1,
      errors: [],
      refused: 4,
      accepted: 2,
      reasons: [
        { entry: 'line', at: 3, field: 'rarity', problem: 'type' },
        { entry: 'line', at: 5, field: 'category', problem: 'category' },
        { entry: 'line', at: 6, field: 'gachaTs', problem: 'type' },
        { entry: 'line', at: 7, field: 'fetchedAt', problem: 'type' },
      ],
    });
    const chars = await t.s.records.getGachaRecords();
    expect(chars.map((r) => [r.recordUid, r.rarity, r.isNew, r.isFree, r.fetchedAt])).toEqual([['r1', 6, true, true, 1700000000001]]);
    expect(await t.s.records.getWeaponRecords()).toMatchObject([{ recordUid: 'r3', weaponType: 'sword', isNew: true, fetchedAt: 0 }]);
    expect(t.changes.reasons()).toEqual(['importCSV']);
  });

  it('refuses short lines, a line-broken name and lines without a key, and stores the others', async () => {
    const csv = [header, 'r1,1:1,character,p,"multi', 'line",c,N,,5,0,0,1,1,1', ',1:1,character,p,P,c,N,,5,0,0,1,2,1', 'r3,,character,p,P,c,N,,5,0,0,1,3,1', 'r4,1:1,character,p,P,c,N,,5,0,0,1,,1', 'r5,1:1,character,p,P,c,N,,5,0,0,1,5,1'].join('\n');
    expect(await t.s.io.importRecordsFromCSV(csv)).toEqual({
      charRecords: 1,
      weaponRecords: 0,
      errors: [],
      refused: 5,
      accepted: 1,
      reasons: [
        { entry: 'line', at: 2, field: null, problem: 'cells' },
        { entry: 'line', at: 3, field: null, problem: 'cells' },
        { entry: 'line', at: 4, field: 'recordUid', problem: 'missing' },
        { entry: 'line', at: 5, field: 'uid', problem: 'missing' },
        { entry: 'line', at: 6, field: 'seqId', problem: 'missing' },
      ],
    });
    expect((await t.s.records.getGachaRecords()).map((r) => r.recordUid)).toEqual(['r5']);
  });

  it('reads the one-kind column sets and derives record uids when the column is missing', async () => {
    const stored = { errors: [], refused: 0, reasons: [] };
    const chars = 'uid,charId,charName,weaponId,weaponName,seqId,gachaTs,rarity\n1:1,c,Ash,w,W,42,1700000000000,5\n1:1,c,Ash,w,W,42,1700000000000,5';
    expect(await t.s.io.importRecordsFromCSV(chars)).toEqual({ charRecords: 1, weaponRecords: 0, accepted: 2, ...stored });
    const weapons = 'uid,weaponId,weaponName,weaponType,seqId,gachaTs,recordUid,recordUid\ngryphline@2:1,w,W,axe,7,1700000000000,ignored,r-late';
    expect(await t.s.io.importRecordsFromCSV(weapons)).toEqual({ charRecords: 0, weaponRecords: 1, accepted: 1, ...stored });
    expect(await t.s.records.getGachaRecords()).toMatchObject([{ recordUid: '1:1_char_42', charName: 'Ash', poolId: '', isFree: false }]);
    expect(await t.s.records.getWeaponRecords()).toMatchObject([{ recordUid: 'r-late', weaponType: 'axe' }]);
    await t.s.io.importRecordsFromCSV('uid,weaponId,weaponName,seqId,gachaTs\n1:1,w,W,8,1700000000000');
    expect((await t.s.records.getWeaponRecords()).map((r) => r.recordUid)).toContain('1:1_weapon_8');
    // Without a pull time a line is refused.
    expect(await t.s.io.importRecordsFromCSV('uid,weaponId,weaponName,seqId\n1:1,w,W,9')).toMatchObject({
      weaponRecords: 0,
      reasons: [{ entry: 'line', at: 2, field: 'gachaTs', problem: 'missing' }],
    });
  });

  it('keeps cell texts through export and import; ends of cells are trimmed', async () => {
    const names = ['a,b', 'say "hi"', '"wrapped"', '  padded  '];
    await t.s.records.saveGachaRecords(names.map((poolName, i) => ({ ...charRecord, recordUid: `u${i}`, seqId: String(i), poolName })));
    const csv = await t.s.io.exportAllRecordsToCSV('1:777');
    expect(csv.split('\n')).toHaveLength(5);
    t.s.sql.uninstall();
    t.s = await openFreshStore();
    await t.s.io.importRecordsFromCSV(csv);
    const back = new Map((await t.s.records.getGachaRecords()).map((r) => [r.recordUid, r.poolName]));
    expect([...names.keys()].map((i) => back.get(`u${i}`))).toEqual(['a,b', 'say "hi"', 'wrapped', 'padded']);
  });

  it('writes stored values of other types as the records read them', async () => {
    await t.s.db.getDb();
    const insert = t.s.sql.db.prepare(`INSERT INTO gacha_records VALUES (@record_uid, @uid, @pool_id, @pool_name, @char_id, @char_name, @rarity, @is_new, @is_free, @gacha_ts, @seq_id, @fetched_at, @category)`);
    insert.run(gachaRow('1:777', '2', { is_new: 'yes' as never, rarity: 4.5, char_name: '', pool_name: 'a"b' }));
    insert.run(gachaRow('1:777', '1', { is_new: 'no' as never }));
    expect((await t.s.io.exportAllRecordsToCSV()).split('\n').slice(1)).toEqual([
      '1:777_char_2,1:777,character,special_1_0_1,"a""b",c2,,,4.5,0,0,1700000000000,2,1700000100000',
      '1:777_char_1,1:777,character,special_1_0_1,Special,c1,Char 1,,4,0,0,1700000000000,1,1700000100000',
    ]);
  });

  it('exports one account, characters and weapons of one time ordered by sequence id', async () => {
    await t.s.records.saveGachaRecords([{ ...charRecord, seqId: '9', recordUid: 'c9' }, { ...charRecord, uid: '2:2', recordUid: 'o' }]);
    await t.s.records.saveWeaponRecords([{ ...weaponRecord, gachaTs: charRecord.gachaTs, seqId: '10', recordUid: 'w10' }]);
    const lines = (await t.s.io.exportAllRecordsToCSV('1:777')).split('\n');
    expect(lines[0]).toBe(header);
    expect(lines.slice(1).map((l) => l.split(',')[0])).toEqual(['w10', 'c9']);
    expect(lines[1]).toBe('w10,1:777,weapon,weponbox_1_0_1,Arsenal,w1,Edge,sword,5,0,0,1700000000000,10,1700000100000');
  });
});
