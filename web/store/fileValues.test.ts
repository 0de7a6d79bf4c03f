import { describe, expect, it } from 'vitest';
import { accountFileValues, columnValue, recordFileTimes, recordFileValues, type FileColumn } from './fileValues';

const REFUSED = Symbol('refused');

describe('columnValue', () => {
  it.each<[FileColumn, unknown, unknown]>([
    // column, file value, stored value (REFUSED: left for the check to refuse)
    ['key', '1:777', '1:777'],
    ['key', 12, '12'],
    ['key', '', REFUSED],
    ['key', 1.5, REFUSED],
    ['key', 2 ** 60, REFUSED],
    ['key', true, REFUSED],
    ['key', undefined, REFUSED],
    ['text', '限定寻访', '限定寻访'],
    ['text', '', ''],
    ['text', 12, '12'],
    ['text', 1.5, '1.5'],
    ['text', 1e21, '1e+21'],
    ['text', false, REFUSED],
    ['text', null, REFUSED],
    ['text', { a: 1 }, REFUSED],
    ['text', ['a'], REFUSED],
    ['integer', 6, 6],
    ['integer', '6', 6],
    ['integer', '-3', -3],
    ['integer', '-0', 0],
    ['integer', '06', 6],
    ['integer', true, 1],
    ['integer', false, 0],
    ['integer', '9007199254740993', REFUSED],
    ['integer', 6.5, REFUSED],
    ['integer', '6.0', REFUSED],
    ['integer', '6.5', REFUSED],
    ['integer', ' 6', REFUSED],
    ['integer', '+6', REFUSED],
    ['integer', '1e3', REFUSED],
    ['integer', '', REFUSED],
    ['integer', '6★', REFUSED],
    ['integer', null, REFUSED],
    ['integer', [6], REFUSED],
    ['flag', true, true],
    ['flag', undefined, undefined],
    ['flag', null, null],
    ['flag', 1, true],
    ['flag', 0, false],
    ['flag', '1', true],
    ['flag', '0', false],
    ['flag', 2, REFUSED],
    ['flag', 'true', REFUSED],
    ['flag', 'yes', REFUSED],
    ['flag', {}, REFUSED],
  ])('%s column takes %j as %j', (column, value, stored) => {
    const took = columnValue(column, value);
    if (stored === REFUSED) expect(took).toBeNull();
    else expect(took).toEqual({ value: stored });
  });
});

describe('entries of a backup', () => {
  it('take each field by its column and leave the rest as they came', () => {
    const record = { uid: '1:1', recordUid: 7, seqId: 7, poolId: 'special_1', poolName: 3, rarity: '6', isNew: 1, isFree: '0', charId: 'c', charName: 'N', gachaTs: 1700000000, fetchedAt: '1700000000000', extra: 'x' };
    expect(recordFileTimes(recordFileValues('character', record) as typeof record)).toEqual({
      ...record, recordUid: '7', seqId: '7', poolName: '3', rarity: 6, isNew: true, isFree: false, gachaTs: '1700000000', fetchedAt: 1700000000000,
    });
    expect(recordFileValues('weapon', { rarity: 'abc', weaponType: 5 })).toEqual({ rarity: 'abc', weaponType: '5' });
    expect(accountFileValues({ uid: 777, channelName: 1, addedAt: '5', hgUid: 10001, provider: null, roles: [] })).toEqual({
      uid: '777', channelName: '1', addedAt: 5, hgUid: '10001', provider: null, roles: [],
    });
    for (const junk of ['x', null, [1]]) expect(recordFileValues('character', junk)).toBe(junk);
  });
});
