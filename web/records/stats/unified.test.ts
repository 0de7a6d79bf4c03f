import { describe, expect, it } from 'vitest';
import type { UnifiedRecord } from '../../store/types';
import { asTenPulls, charHistory, charRecord, shuffled, weaponClaims, weaponRecord } from './testing/testRecords';
import { calculateUnifiedStats, unifiedStatsBySort } from './unified';

describe('calculateUnifiedStats', () => {
  it('counts by rarity and pool name and the pulls since the last 6★, free ones included', () => {
    const chars = charHistory('4*3 6:早 5 f6:晚 f4*2 3', {}, 1);
    const weapons = [weaponRecord({ seqId: '100', rarity: 5 })];
    const stats = calculateUnifiedStats([...weapons, ...chars].reverse());
    expect(stats.total).toBe(10);
    expect(stats.byRarity).toEqual({ 3: 1, 4: 5, 5: 2, 6: 2 });
    expect(stats.byPool).toEqual({ 熔火灼痕: 9, 熔铸申领: 1 });
    expect(stats.last6Star?.itemName).toBe('晚');
    expect(stats.pity).toBe(4);
  });

  it('keeps input order on ties, so the last 6★ is the later-listed of two at one time', () => {
    const a = charRecord({ seqId: 'x', gachaTs: '1700000000', rarity: 6, itemName: 'a' });
    const b = charRecord({ seqId: 'y', gachaTs: '1700000000', rarity: 6, itemName: 'b' });
    expect(calculateUnifiedStats([a, b]).last6Star?.itemName).toBe('b');
    expect(calculateUnifiedStats([b, a]).last6Star?.itemName).toBe('a');
  });

  it('counts every record when there is no 6★, and nothing for no records', () => {
    expect(calculateUnifiedStats(charHistory('4*7'))).toMatchObject({ total: 7, pity: 7 });
    const empty = calculateUnifiedStats([]);
    expect(empty).toEqual({ total: 0, byRarity: {}, byPool: {}, pity: 0 });
    expect(empty).not.toHaveProperty('last6Star');
  });

  it('takes any pool name as a plain key', () => {
    const stats = calculateUnifiedStats([charRecord({ seqId: '1', poolName: '__proto__' })]);
    expect(Object.entries(stats.byPool)).toEqual([['__proto__', 1]]);
  });
});

describe('calculateUnifiedStats without the sort', () => {
  const limited = asTenPulls(charHistory('4*9 5 4*25 6:a 4*14 f6:b f4*9 4*3 5 4*6 3*2 6:c', {}, 1));
  const standard = asTenPulls(charHistory('4*18 5 6:d 4*10', { poolId: 'standard_1', poolName: '常驻寻访' }, 200));
  const weapons = weaponClaims([
    { ts: '1700000150', rarities: [4, 4, 4, 5, 4, 4, 6, 4, 4, 4] },
    // The last 6★ shares its pull time with the limited banner's last ten-pull.
    { ts: limited[limited.length - 1].gachaTs, rarities: [4, 6, 4] },
  ]).map((r) => ({ ...r, seqId: String(Number(r.seqId) + 500) }));
  const all = [...limited, ...standard, ...weapons];
  // Odd values the tables can hold: names and rarities that are index-like, inherited or no number.
  const odd = all.map((r, i): UnifiedRecord => {
    const poolName = ['__proto__', '10', '', 'constructor'][i % 11] ?? r.poolName;
    const rarity = ([7, '6', 2.5, -1] as unknown as number[])[i % 13] ?? r.rarity;
    return { ...r, poolName, rarity };
  });
  const noIds = all.map((r) => ({ ...r, seqId: 'id-' + r.seqId }));

  it.each([
    ['newest first', [...all].reverse()],
    ['in pull order', all],
    ['shuffled', shuffled(all, 3)],
    ['with odd names and rarities, shuffled', shuffled(odd, 5)],
    ['without numeric ids, shuffled', shuffled(noIds, 9)],
    // The limited banner comes first in time though the standard pull sits inside its run.
    ['one pool in one run', [...[...limited].reverse(), { ...standard[0], gachaTs: limited[30].gachaTs }]],
    ['with a few ids not numeric', shuffled(all.map((r, i) => (i % 17 ? r : { ...r, seqId: '' + 'n' })), 4)],
  ])('gives what the chronological walk gives for records %s, keys in the same order', (_, records) => {
    const fast = calculateUnifiedStats(records);
    const walked = unifiedStatsBySort(records);
    expect(fast).toEqual(walked);
    expect(fast.last6Star).toBe(walked.last6Star);
    expect(Object.entries(fast.byPool)).toEqual(Object.entries(walked.byPool));
    expect(Object.entries(fast.byRarity)).toEqual(Object.entries(walked.byRarity));
  });
});
