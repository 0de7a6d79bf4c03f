import { describe, expect, it } from 'vitest';
import { readCompact } from '../host/sql';
import { gachaColumnsToUnified, weaponColumnsToUnified } from './recordShapes';
import {
  charRecordToUnified,
  gachaRecordToRow,
  gachaRowToRecord,
  generateCharRecordUid,
  generateWeaponRecordUid,
  getPoolTypePrefix,
  sortRecordsNewestFirst,
  weaponRecordToRow,
  weaponRecordToUnified,
  weaponRowToRecord,
} from './records';
import { charRecord, weaponRecord } from './testing/fixtures';
import { freshStoreEachTest } from './testing/freshStore';
import type { CharPoolRecordItem, WeaponPoolRecordItem } from './types';

describe('record uids', () => {
  it('joins the account key, the kind and the sequence id', () => {
    expect(generateCharRecordUid('1:777', { seqId: '42' })).toBe('1:777_char_42');
    expect(generateWeaponRecordUid('gryphline@2:678', { seqId: '9' })).toBe('gryphline@2:678_weapon_9');
  });
});

describe('getPoolTypePrefix', () => {
  it.each([
    ['special_1_0_1', 'special'],
    ['weaponbox_constant_1', 'weaponbox'],
    ['weponbox_1_0_1', 'weponbox'],
    ['Standard_X', 'standard'],
    ['BEGINNER', 'beginner'],
    ['_odd', ''],
    ['', ''],
    [null, ''],
    [undefined, ''],
  ])('of %j is %j', (poolId, prefix) => {
    expect(getPoolTypePrefix(poolId)).toBe(prefix);
  });
});

describe('row mapping', () => {
  it('round-trips a character record and writes flags as 1/0', () => {
    const row = gachaRecordToRow(charRecord);
    expect(row).toMatchObject({ record_uid: '1:777_char_100', is_new: 1, is_free: 0, category: 'character' });
    expect(gachaRowToRecord(row)).toEqual(charRecord);
  });

  it('round-trips a weapon record; the category follows the table', () => {
    const row = weaponRecordToRow({ ...weaponRecord, category: 'character' as never });
    expect(row.category).toBe('weapon');
    expect(row).not.toHaveProperty('is_free');
    expect(weaponRowToRecord(row)).toEqual(weaponRecord);
  });

  it('reads flags as true only for the number 1 and gives texts back as text', () => {
    const row = { ...gachaRecordToRow(charRecord), is_new: '1' as never, is_free: 1, gacha_ts: 1700000000 as never, seq_id: 5 as never };
    const record = gachaRowToRecord(row);
    expect(record.isNew).toBe(false);
    expect(record.isFree).toBe(true);
    expect(record.gachaTs).toBe('1700000000');
    expect(record.seqId).toBe('5');
  });
});

describe('unified view', () => {
  it('adds the item name and keeps the field order', () => {
    const c = charRecordToUnified(charRecord);
    expect(Object.keys(c)).toEqual([
      'uid', 'recordUid', 'fetchedAt', 'category', 'poolId', 'poolName', 'rarity', 'isNew', 'gachaTs', 'seqId',
      'charId', 'charName', 'isFree', 'itemName',
    ]);
    expect(c.itemName).toBe('Ash');
    const w = weaponRecordToUnified(weaponRecord);
    expect(Object.keys(w).slice(-4)).toEqual(['weaponId', 'weaponName', 'weaponType', 'itemName']);
    expect(w).toMatchObject({ category: 'weapon', itemName: 'Edge', weaponType: 'sword' });
  });
});

describe('from a compact answer to the unified view', () => {
  const answer = (columns: string[], data: unknown[]) => JSON.stringify({ rows: 3, columns, data });

  it('gives the records the row objects give, whatever form each column came in', async () => {
    const rows = [
      { ...gachaRecordToRow(charRecord), record_uid: 'u_1', seq_id: '7', gacha_ts: '1700000000', is_free: 1 },
      { ...gachaRecordToRow(charRecord), record_uid: 'u_2', seq_id: '', gacha_ts: 1700000001 as never, rarity: 6, char_name: 'Bo' },
      { ...gachaRecordToRow(charRecord), record_uid: 'u_3', seq_id: 9 as never, gacha_ts: '1700000000', is_new: 0 },
    ];
    const names = Object.keys(rows[0]).filter((name) => name !== 'pool_name');
    // A dictionary where the values repeat, a shared value where all agree, plain values otherwise.
    const data = names.map((name) => {
      const values = rows.map((row) => row[name as keyof typeof row]);
      if (values.every((v) => v === values[0])) return { same: values[0] };
      const dict = [...new Set(values)];
      return dict.length < values.length ? { dict, index: '1' + values.map((v) => 'ABC'[dict.indexOf(v)]).join('') } : { values };
    });
    const cols = readCompact(answer(names, data));
    // The missing pool name reads as absent, as in a row object without it.
    const expected = rows.map((row) => charRecordToUnified(gachaRowToRecord({ ...row, pool_name: undefined as never })));
    expect(gachaColumnsToUnified(cols)).toEqual(expected);
    expect(gachaColumnsToUnified(cols, [], 1, 3)).toEqual(expected.slice(1));
  });

  it('reads weapons the same way', async () => {
    const row = weaponRecordToRow(weaponRecord);
    const names = Object.keys(row);
    const cols = readCompact(answer(names, names.map((name) => ({ same: row[name as keyof typeof row] }))));
    expect(weaponColumnsToUnified(cols)).toEqual(Array(3).fill(weaponRecordToUnified(weaponRowToRecord(row))));
  });
});

describe('ordering', () => {
  it('sorts newest first by parsed time, then by numeric sequence id, else keeps the order', () => {
    const r = (gachaTs: string | number, seqId: string) => ({ gachaTs, seqId });
    const sorted = sortRecordsNewestFirst([r(1_700_000_000, '9'), r('1700000000000', '10'), r(1_700_000_001, '1'), r(1_700_000_000, 'b'), r(1_700_000_000, 'a')]);
    expect(sorted.map((x) => x.seqId)).toEqual(['1', '10', '9', 'b', 'a']);
  });
});

describe('records repository', () => {
  const t = freshStoreEachTest();

  const item = (seqId: string, gachaTs: string | number = '1700000000000'): CharPoolRecordItem => ({
    seqId, poolId: 'special_1_0_1', poolName: 'Special', charId: `c${seqId}`, charName: `n${seqId}`, rarity: 5, isNew: true, isFree: false, gachaTs,
  });
  const insertedSeqs = () =>
    t.s.sql.statements.filter((st) => st.query.startsWith('INSERT OR IGNORE')).map((st) => st.values[10]);

  it('stamps fetched items with one fetch time and stores them oldest first', async () => {
    const items = [item('10'), item('9'), item('3', 1_699_999_999), item('11', '2023-11-14T22:13:21Z')];
    expect(await t.s.records.addGachaRecords('1:777', items)).toBe(4);
    expect(insertedSeqs()).toEqual(['3', '9', '10', '11']);
    const stored = await t.s.records.getGachaRecords('1:777');
    expect(new Set(stored.map((r) => r.fetchedAt)).size).toBe(1);
    expect(stored.find((r) => r.seqId === '3')).toMatchObject({ recordUid: '1:777_char_3', gachaTs: '1699999999', isNew: true, isFree: false, category: 'character' });
    expect(stored.find((r) => r.seqId === '11')?.gachaTs).toBe('2023-11-14T22:13:21Z');
    expect(t.changes.seen.map((d) => [d.reason, d.keys])).toEqual([['addGachaRecords', ['gachaRecords']]]);
  });

  it('keeps the given order for equal times with non-numeric ids, reversed to oldest first', async () => {
    await t.s.records.addGachaRecords('1:777', [item('b'), item('a')]);
    expect(insertedSeqs()).toEqual(['a', 'b']);
  });

  it('returns 0 and notifies nothing for an empty list or items already stored', async () => {
    expect(await t.s.records.addGachaRecords('1:777', [])).toBe(0);
    expect(t.s.sql.host.calls).toEqual([]);
    await t.s.records.addGachaRecords('1:777', [item('1')]);
    t.changes.seen.length = 0;
    expect(await t.s.records.addGachaRecords('1:777', [item('1')])).toBe(0);
    expect(t.changes.seen).toEqual([]);
  });

  it('stops at the first failing row, announces what went in and reports the shortfall', async () => {
    t.s.sql.fault = (q, v) => (q.startsWith('INSERT') && v[10] === '2' ? 'database or disk is full' : undefined);
    const weapon = (seqId: string): WeaponPoolRecordItem => ({
      seqId, poolId: 'weponbox_1_0_1', poolName: 'W', weaponId: 'w', weaponName: 'W', weaponType: 'sword', rarity: 4, isNew: false, gachaTs: `170000000${seqId}`,
    });
    const err = await t.s.records.addWeaponRecords('1:777', [weapon('3'), weapon('2'), weapon('1')]).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(t.s.db.RecordInsertError);
    expect(err).toMatchObject({ inserted: 1, failed: 2 });
    // Only the oldest pull is stored, so the next import still fetches both newer ones.
    expect((await t.s.records.getWeaponRecords('1:777')).map((r) => r.seqId)).toEqual(['1']);
    expect(t.changes.reasons()).toEqual(['addWeaponRecords']);
  });

  it('refuses items that lack a field or have one of the wrong type, naming them, and stores the rest', async () => {
    const bad: [unknown, string, string][] = [
      [{ ...item('2'), charName: null }, 'charName', 'missing'],
      [{ ...item('3'), rarity: '6★' }, 'rarity', 'type'],
      [{ ...item('4'), rarity: 1e308 }, 'rarity', 'type'],
      [{ ...item('5'), gachaTs: 'soon' }, 'gachaTs', 'type'],
      [{ ...item('6'), isNew: 'yes' }, 'isNew', 'type'],
      [{ ...item('7'), seqId: undefined }, 'seqId', 'missing'],
      [null, 'seqId', 'missing'],
    ];
    const refused: unknown[] = [];
    const items = [item('1'), ...bad.map(([b]) => b), item('8')] as CharPoolRecordItem[];
    expect(await t.s.records.addGachaRecords('1:777', items, { onRefused: (r) => refused.push(r) })).toBe(2);
    expect(refused).toEqual(bad.map(([b, field, problem]) => ({ seqId: (b as { seqId?: string } | null)?.seqId ?? null, field, problem })));
    expect(insertedSeqs()).toEqual(['1', '8']);
    expect(t.changes.reasons()).toEqual(['addGachaRecords']);

    // Nothing left to store: no statement, no notification.
    const before = t.s.sql.statements.length;
    expect(await t.s.records.addWeaponRecords('1:777', [{ seqId: '9' } as WeaponPoolRecordItem])).toBe(0);
    expect(t.s.sql.statements).toHaveLength(before);
    expect(t.changes.reasons()).toEqual(['addGachaRecords']);
  });

  it('saves records keeping stored copies, notifying also when nothing went in', async () => {
    expect(await t.s.records.saveGachaRecords([])).toBe(0);
    expect(await t.s.records.saveGachaRecords([charRecord])).toBe(1);
    expect(await t.s.records.saveGachaRecords([{ ...charRecord, charName: 'changed' }])).toBe(0);
    expect(await t.s.records.saveWeaponRecords([weaponRecord])).toBe(1);
    expect(await t.s.records.getGachaRecords('1:777')).toEqual([charRecord]);
    expect(await t.s.records.getWeaponRecords('')).toEqual([weaponRecord]);
    expect(t.changes.reasons()).toEqual(['saveGachaRecords', 'saveGachaRecords', 'saveGachaRecords', 'saveWeaponRecords']);
  });

  it('clears one account and notifies', async () => {
    await t.s.records.saveGachaRecords([charRecord, { ...charRecord, uid: '2:1', recordUid: '2:1_char_100' }]);
    await t.s.records.saveWeaponRecords([weaponRecord]);
    await t.s.records.clearGachaRecords('1:777');
    await t.s.records.clearWeaponRecords('1:777');
    expect((await t.s.records.getGachaRecords()).map((r) => r.uid)).toEqual(['2:1']);
    expect(await t.s.records.getWeaponRecords()).toEqual([]);
    expect(t.changes.reasons().slice(-2)).toEqual(['clearGachaRecords', 'clearWeaponRecords']);
  });
});
