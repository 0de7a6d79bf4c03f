import { describe, expect, it } from 'vitest';
import { characterPoolKind, isSpecialPoolId } from './pools';

describe('a character pool id', () => {
  it.each([
    ['special_1_0_1', 'special', true],
    // A limited banner by its lower-cased prefix, yet not in the operator's own form.
    ['SPECIAL_1_0_1', 'special', false],
    ['Special_2', 'special', false],
    ['standard_1', 'standard', false],
    ['beginner', 'beginner', false],
    ['weponbox_1_0_1', undefined, false],
    ['', undefined, false],
  ])('%j is of kind %j, and a limited banner of the operator\'s own form: %j', (poolId, kind, special) => {
    expect(characterPoolKind(poolId)).toBe(kind);
    expect(isSpecialPoolId(poolId)).toBe(special);
  });
});
