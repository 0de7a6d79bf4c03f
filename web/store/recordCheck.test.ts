import { describe, expect, it } from 'vitest';
import { recordProblem } from './recordCheck';

const CHAR = {
  uid: '1:777', recordUid: '1:777_char_1001', fetchedAt: 1_760_000_000_000, category: 'character', poolId: 'special_1_0_1',
  poolName: '熔火灼痕', charId: 'chr_0001', charName: '干员1', rarity: 6, isNew: true, isFree: false, gachaTs: '1760000000000', seqId: '1001',
};
const WEAPON = {
  uid: '1:777', recordUid: '1:777_weapon_5001', fetchedAt: 1_760_000_000_000, category: 'weapon', poolId: 'weponbox_1_0_1',
  poolName: '武器寻访', weaponId: 'wpn_0001', weaponName: '武器1', weaponType: 'sword', rarity: 5, isNew: false, gachaTs: '2025-10-09 12:00:00', seqId: '5001',
};

describe('recordProblem', () => {
  it('takes whole records of both kinds, with times in every accepted form', () => {
    expect(recordProblem('character', CHAR)).toBeNull();
    expect(recordProblem('weapon', WEAPON)).toBeNull();
    expect(recordProblem('character', { ...CHAR, gachaTs: 1_760_000_000, fetchedAt: '1760000000000', seqId: 1001, isNew: undefined })).toBeNull();
  });

  it.each([
    ['charName', null, 'missing'],
    ['charName', undefined, 'missing'],
    ['poolName', { evil: 1 }, 'type'],
    ['rarity', 'abc', 'type'],
    ['rarity', '6★', 'type'],
    ['rarity', 1e308, 'type'],
    ['rarity', 5.5, 'type'],
    ['rarity', Number.NaN, 'missing'],
    ['gachaTs', true, 'type'],
    ['gachaTs', 'soon', 'type'],
    ['fetchedAt', 'soon', 'type'],
    ['fetchedAt', Number.POSITIVE_INFINITY, 'type'],
    // Numbers as their texts are: only safe integers; the fetch time an integer's text alone.
    ['gachaTs', 1700000000000.5, 'type'],
    ['gachaTs', 2 ** 53 + 2, 'type'],
    ['fetchedAt', 1700000100000.5, 'type'],
    ['fetchedAt', 1e20, 'type'],
    ['fetchedAt', '2024-01-01 12:00:00', 'type'],
    ['seqId', '', 'type'],
    ['seqId', 1.5, 'type'],
    ['recordUid', 42, 'type'],
    ['isNew', 'yes', 'type'],
    ['isFree', 1, 'type'],
  ])('refuses a character record whose %s is %j (%s)', (field, value, problem) => {
    expect(recordProblem('character', { ...CHAR, [field]: value })).toEqual({ field, problem });
  });

  it('asks each kind for its own fields', () => {
    const { weaponType: _omitted, ...noType } = WEAPON;
    expect(recordProblem('weapon', noType)).toEqual({ field: 'weaponType', problem: 'missing' });
    // A character record is not a weapon record.
    expect(recordProblem('weapon', CHAR)).toEqual({ field: 'weaponId', problem: 'missing' });
    for (const notARecord of [null, 'text', [CHAR]]) expect(recordProblem('character', notARecord)).toEqual({ field: 'uid', problem: 'missing' });
  });
});
