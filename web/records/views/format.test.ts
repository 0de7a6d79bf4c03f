import { describe, expect, it } from 'vitest';
import { aggregateItems, formatCompactCount } from './format';

describe('formatCompactCount', () => {
  it.each([
    [0, '0'],
    [180, '180'],
    [999, '999'],
    [1000, '1.0K'],
    [2000, '2.0K'],
    [9999, '10.0K'],
    [10000, '1.0万'],
    [12340, '1.2万'],
  ])('%i → %s', (n, text) => expect(formatCompactCount(n)).toBe(text));
});

describe('aggregateItems', () => {
  it('merges by id, drops entries without one, sorts by count with ties in order of first appearance', () => {
    const items = aggregateItems([
      { id: 'a', name: 'A', isUp: false },
      { id: 'b', name: 'B', isUp: false },
      { name: 'no id', isUp: true },
      { id: 'c', name: 'C', isUp: false },
      { id: 'c', name: 'C2', isUp: true },
      { id: 'a', name: 'A2', isUp: false },
      { id: '', name: 'empty', isUp: false },
    ]);
    expect(items).toEqual([
      { id: 'a', name: 'A', count: 2, isUp: false },
      { id: 'c', name: 'C', count: 2, isUp: true },
      { id: 'b', name: 'B', count: 1, isUp: false },
    ]);
  });
});
