import { describe, expect, it } from 'vitest';
import {
  charRecordToUnified,
  gachaRecordToRow,
  gachaRowToRecord,
  generateCharRecordUid,
  generateWeaponRecordUid,
  getPoolTypePrefix,
  weaponRecordToRow,
  weaponRecordToUnified,
  weaponRowToRecord,
} from './records';
import { charRecord, weaponRecord } from './testing/fixtures';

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
