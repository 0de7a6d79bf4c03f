import { describe, expect, it } from 'vitest';
import { calculateUnifiedStats } from '../stats';
import { charHistory } from '../stats/testing/testRecords';
import { formatAverage, formatShare, rarityDistribution } from './figureTexts';

describe('figures', () => {
  it.each([
    [undefined, '—'],
    [Number.NaN, '—'],
    [Infinity, '—'],
    [80, '80.0'],
    [75.25, '75.3'],
  ])('formatAverage(%s) is %s', (x, text) => expect(formatAverage(x)).toBe(text));

  it('shares are "0" without records and two decimals otherwise', () => {
    expect(formatShare(0, 0)).toBe('0');
    expect(formatShare(0, 5)).toBe('0.00');
    expect(formatShare(1, 3)).toBe('33.33');
  });

  it('leaves the 3★ out of the distribution base', () => {
    expect(rarityDistribution(calculateUnifiedStats(charHistory('3*5')))).toEqual([
      { rarity: 6, count: 0, percentage: 0 },
      { rarity: 5, count: 0, percentage: 0 },
      { rarity: 4, count: 0, percentage: 0 },
    ]);
    const dist = rarityDistribution(calculateUnifiedStats(charHistory('3*6 4*3 5 6:x')));
    expect(dist.map((d) => d.percentage)).toEqual([20, 20, 60]);
  });
});
