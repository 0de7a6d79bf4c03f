import { describe, expect, it } from 'vitest';
import {
  buildPitySegments,
  computeArmoryQuota,
  computeFreeSegment,
  computePityStatus,
  computeSpecialMilestones,
} from './pity';
import { charHistory } from './testing/testRecords';
import type { PoolConfig } from './types';

const config = {
  pool: { up6_name: '莱万汀', all: [{ id: 'chr_0016_laevat', name: '莱万汀', rarity: 6 }] },
  timezone: 8,
} as PoolConfig;

/** The page hands the engine records newest first, as the database returns them. */
const newestFirst = <T>(list: T[]) => [...list].reverse();

describe('computePityStatus', () => {
  it.each([
    ['4*64', 64, false, false],
    ['4*79', 79, true, false],
    ['4*80', 80, true, true],
    ['6', 0, false, false],
    ['4*70 6 4*65', 65, true, false],
  ])('%s gives pity %i (boost %s, hard %s)', (script, pity, boost, hard) => {
    const status = computePityStatus(newestFirst(charHistory(script)));
    expect(status).toMatchObject({ pityTo6Star: pity, currentStreak: pity, isInProbBoostZone: boost, isHardPity: hard });
  });

  it('resets the 5★ counter at a 5★ or a 6★', () => {
    expect(computePityStatus(charHistory('4*9 5 4*3')).pityTo5Star).toBe(3);
    expect(computePityStatus(charHistory('4*9 6 4*2')).pityTo5Star).toBe(2);
    expect(computePityStatus(charHistory('6'))).toMatchObject({ pityTo6Star: 0, pityTo5Star: 0 });
  });

  it('skips free pulls entirely, a free 6★ included', () => {
    const status = computePityStatus(newestFirst(charHistory('4*30 f6 f5 f4*8 4*5')));
    expect(status).toMatchObject({ pityTo6Star: 35, pityTo5Star: 35 });
  });

  it('runs one shared counter across limited banners in pull order', () => {
    // 50 pulls on the first banner, then 20 on the next: the second banner starts at 50.
    const first = charHistory('4*50', { poolId: 'special_1_0_1' }, 1);
    const second = charHistory('4*20', { poolId: 'special_1_0_3', poolName: '轻飘飘的信使' }, 51);
    const mixed = newestFirst([...first, ...second]);
    expect(computePityStatus(mixed).pityTo6Star).toBe(70);
    // A 6★ early on the second banner resets the shared count.
    const withSix = charHistory('4*3 6 4*4', { poolId: 'special_1_0_3' }, 51);
    expect(computePityStatus([...withSix, ...first]).pityTo6Star).toBe(4);
  });
});

describe('buildPitySegments', () => {
  it('keeps the free ten-pull out of the counts but lets its 6★ close the run', () => {
    const records = newestFirst(charHistory('4*30 f6:莱万汀 f4*9 4*5'));
    const segments = buildPitySegments(records, config);
    expect(segments.map((s) => [s.pulls, s.sixStar?.itemName, s.isUp])).toEqual([
      [5, undefined, undefined],
      [30, '莱万汀', true],
    ]);
    expect(segments[1].charId).toBe('chr_0016_laevat');
    expect(segments[0]).not.toHaveProperty('sixStar');
  });

  it('gives 1 pull for a 6★ on the first pull and 0 for a free 6★ right after it', () => {
    const segments = buildPitySegments(charHistory('6:a f6:b 4*2'), null);
    expect(segments.map((s) => [s.pulls, s.sixStar?.itemName])).toEqual([
      [2, undefined],
      [0, 'b'],
      [1, 'a'],
    ]);
  });

  it('has no open run when only free pulls follow the last 6★, and none at all for no records', () => {
    expect(buildPitySegments(charHistory('4*3 6 f4*10'), null)).toHaveLength(1);
    expect(buildPitySegments([], config)).toEqual([]);
  });

  it('collects the non-free 5★ of each run, oldest first', () => {
    const records = charHistory('5:x 4 f5:free 5:y 6 5:z');
    const [open, closed] = buildPitySegments(newestFirst(records), null);
    expect(closed.fiveStars.map((r) => r.itemName)).toEqual(['x', 'y']);
    expect(open.fiveStars.map((r) => r.itemName)).toEqual(['z']);
    expect(closed.pulls).toBe(4);
  });

  it('takes portrait ids from the definition by name, else from the record', () => {
    const records = charHistory('6:莱万汀 6:别人');
    const [offBanner, up] = buildPitySegments(records, config);
    expect([up.charId, up.isUp]).toEqual(['chr_0016_laevat', true]);
    // With a definition a name that is not listed has no id; without one the record's id is used.
    expect([offBanner.charId, offBanner.isUp]).toEqual([undefined, false]);
    const [plain] = buildPitySegments(records, null);
    expect([plain.charId, plain.isUp]).toEqual(['chr_别人', false]);
  });
});

describe('computeFreeSegment', () => {
  it('reports the earliest free 6★ of a newest-first list, and whether it is UP', () => {
    const records = newestFirst(charHistory('4*3 f6:莱万汀 f4*4 f6:别人 f4*4 4*2'));
    const free = computeFreeSegment(records, config);
    expect(free).toMatchObject({ hasFree: true, freeCount: 10, freeSixStarIsUp: true });
    expect(free.freeSixStar?.itemName).toBe('莱万汀');
    expect(computeFreeSegment(records, null).freeSixStarIsUp).toBe(false);
  });

  it('is empty without free pulls', () => {
    const free = computeFreeSegment(charHistory('6:莱万汀 4*3'), config);
    expect(free).toEqual({ hasFree: false, freeCount: 0, freeSixStarIsUp: false });
  });
});

describe('computeSpecialMilestones', () => {
  it.each([
    [59, false, 0, 181],
    [60, true, 0, 180],
    [239, true, 0, 1],
    [240, true, 1, 240],
    [245, true, 1, 235],
    [480, true, 2, 240],
  ])('%i non-free pulls: book %s, tokens %i, next in %i', (n, book, tokens, next) => {
    const m = computeSpecialMilestones(charHistory(`4*${n}`), config);
    expect(m).toEqual({
      nonFreePulls: n,
      hasUp6: false,
      hasInfoBook60: book,
      token240Times: tokens,
      pullsToNextToken240: next,
    });
  });

  it('sees UP only in a non-free 6★ of the banner, and never counts free pulls', () => {
    expect(computeSpecialMilestones(charHistory('4*10 6:莱万汀'), config).hasUp6).toBe(true);
    expect(computeSpecialMilestones(charHistory('4*10 6:别人'), config).hasUp6).toBe(false);
    expect(computeSpecialMilestones(charHistory('4*10 6:莱万汀'), null).hasUp6).toBe(false);
    const withFree = computeSpecialMilestones(charHistory('4*55 f6:莱万汀 f4*9'), config);
    expect(withFree).toMatchObject({ nonFreePulls: 55, hasUp6: false, hasInfoBook60: false });
  });
});

describe('computeArmoryQuota', () => {
  it('adds 2000 per 6★, 200 per 5★, 20 per 4★ and nothing for 3★, free or not', () => {
    expect(computeArmoryQuota(charHistory('6 5*2 4*3 3*5 f4'))).toBe(2000 + 400 + 60 + 20);
    expect(computeArmoryQuota([])).toBe(0);
  });
});
