import { describe, expect, it } from 'vitest';
import { charHistory, charRecord, weaponRecord } from './testRecords';
import { calculateUnifiedStats } from './unified';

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
