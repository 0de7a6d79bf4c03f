import { describe, expect, it } from 'vitest';
import type { PoolConfig } from './types';
import {
  computeWeaponPoolStatus,
  cumulativeRewardAt,
  findNextCumulativeReward,
  groupWeaponSessions,
} from './weapon';
import { weaponClaims } from './testing/testRecords';

const config = {
  pool: { up6_name: '熔铸火焰', all: [{ id: 'wpn_sword_0006', name: '熔铸火焰', rarity: 6, type: 1 }] },
  timezone: 8,
} as PoolConfig;

const fours = (n: number) => Array<number>(n).fill(4);
/** Claims with one pull-time text each, ten seconds apart; every claim of `sizes` without 6★. */
const claimsOf = (...sizes: number[]) =>
  weaponClaims(sizes.map((n, i) => ({ ts: String(1_700_000_000 + i * 10), rarities: fours(n) })));

describe('groupWeaponSessions', () => {
  it.each([
    [11, [11]],
    [12, [12]],
    [13, [13]],
    [19, [19]],
    [20, [10, 10]],
    [21, [10, 11]],
    [25, [10, 15]],
    [29, [10, 19]],
    [30, [10, 10, 10]],
    [31, [10, 10, 11]],
    [3, [3]],
  ])('cuts %i records of one pull time into claims of %j', (n, sizes) => {
    expect(groupWeaponSessions(claimsOf(n), null).map((s) => s.records.length)).toEqual(sizes);
  });

  it('makes one claim per pull-time text, oldest first, numbered from 1, whatever the input order', () => {
    const records = weaponClaims([
      { ts: '1700000000', rarities: [4, 4, 6], names: ['', '', '熔铸火焰'] },
      { ts: '1700000050', rarities: [5, 4] },
      { ts: '1700000020', rarities: fours(10) },
    ]);
    const sessions = groupWeaponSessions([...records].reverse(), config);
    expect(sessions.map((s) => [s.gachaTs, s.records.length, s.sessionNo, s.hasSixStar])).toEqual([
      ['1700000000', 3, 1, true],
      ['1700000020', 10, 2, false],
      ['1700000050', 2, 3, false],
    ]);
    expect(sessions[0].sixStars.map((r) => r.itemName)).toEqual(['熔铸火焰']);
    // Each claim's records are in pull order.
    expect(sessions[1].records.map((r) => r.seqId)).toEqual(Array.from({ length: 10 }, (_, i) => String(6 + i)));
  });

  it('groups by the exact text: the same instant written two ways gives two claims', () => {
    const records = weaponClaims([
      { ts: '1700000000', rarities: fours(4) },
      { ts: '1700000000000', rarities: fours(4) },
      { ts: '', rarities: fours(2) },
    ]);
    const sessions = groupWeaponSessions(records, null);
    expect(sessions.map((s) => [s.gachaTs, s.records.length])).toEqual([
      ['', 2],
      ['1700000000', 4],
      ['1700000000000', 4],
    ]);
  });

  it('marks the reward claims', () => {
    const sessions = groupWeaponSessions(claimsOf(...Array<number>(34).fill(10)), null);
    const rewards = sessions.filter((s) => s.cumulativeReward).map((s) => [s.sessionNo, s.cumulativeReward]);
    expect(rewards).toEqual([
      [10, 'box'],
      [18, 'up'],
      [26, 'box'],
      [34, 'up'],
    ]);
    expect(sessions[8]).not.toHaveProperty('cumulativeReward');
  });
});

describe('cumulative rewards', () => {
  it.each([
    [0, undefined],
    [-6, undefined],
    [9, undefined],
    [10, 'box'],
    [11, undefined],
    [18, 'up'],
    [26, 'box'],
    [34, 'up'],
    [42, 'box'],
    [50, 'up'],
    [2, undefined],
  ])('claim %i earns %s', (n, reward) => {
    expect(cumulativeRewardAt(n)).toBe(reward);
  });

  it.each([
    [0, 'box', 10, 10],
    [9, 'box', 10, 1],
    [10, 'up', 18, 8],
    [17, 'up', 18, 1],
    [18, 'box', 26, 8],
    [26, 'up', 34, 8],
    [33, 'up', 34, 1],
    [34, 'box', 42, 8],
  ])('after %i claims the next is %s at %i, %i to go', (made, type, at, remaining) => {
    expect(findNextCumulativeReward(made)).toEqual({ type, atSessionNo: at, remainingSessions: remaining });
  });

  it('agrees with the per-claim rule for every count', () => {
    for (let made = 0; made < 200; made++) {
      const next = findNextCumulativeReward(made);
      expect(cumulativeRewardAt(next.atSessionNo)).toBe(next.type);
      for (let n = made + 1; n < next.atSessionNo; n++) expect(cumulativeRewardAt(n)).toBeUndefined();
    }
  });
});

describe('computeWeaponPoolStatus', () => {
  const claim = (ts: number, rarities: number[], names?: string[]) => ({ ts: String(ts), rarities, names });

  it('counts claims since the last 6★ and the claims left to the UP guarantee', () => {
    const records = weaponClaims([
      claim(1, [4, 4, 6], ['', '', '别的六星']),
      claim(2, [4]),
      claim(3, [4]),
      claim(4, [4]),
      claim(5, [4]),
    ]);
    const status = computeWeaponPoolStatus(groupWeaponSessions(records, config), config);
    expect(status).toEqual({
      totalSessions: 5,
      sessionsSinceLastSixStar: 4,
      hasUp6: false,
      sessionsToUp6HardPity: 3,
      sixStarCount: 1,
      up6Count: 0,
      nextCumulativeReward: { type: 'box', atSessionNo: 10, remainingSessions: 5 },
    });
  });

  it('is 0 since the last 6★ when the only claim holds one, and 0 to the guarantee once UP came', () => {
    const records = weaponClaims([claim(1, [6, 6, 4], ['熔铸火焰', '别的六星'])]);
    const sessions = groupWeaponSessions(records, config);
    expect(computeWeaponPoolStatus(sessions, config)).toMatchObject({
      sessionsSinceLastSixStar: 0,
      sixStarCount: 2,
      up6Count: 1,
      hasUp6: true,
      sessionsToUp6HardPity: 0,
    });
    // Without a definition nothing is UP.
    expect(computeWeaponPoolStatus(sessions, null)).toMatchObject({ up6Count: 0, sessionsToUp6HardPity: 7 });
  });

  it.each([
    [3, 5],
    [8, 0],
    [12, 0],
  ])('%i claims without UP leave %i to the guarantee', (n, left) => {
    const sessions = groupWeaponSessions(claimsOf(...Array<number>(n).fill(10)), null);
    expect(computeWeaponPoolStatus(sessions, null).sessionsToUp6HardPity).toBe(left);
  });

  it('starts empty with the box at claim 10', () => {
    expect(computeWeaponPoolStatus([], null)).toEqual({
      totalSessions: 0,
      sessionsSinceLastSixStar: 0,
      hasUp6: false,
      sessionsToUp6HardPity: 8,
      sixStarCount: 0,
      up6Count: 0,
      nextCumulativeReward: { type: 'box', atSessionNo: 10, remainingSessions: 10 },
    });
  });
});
