import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buildPitySegments, computeArmoryQuota, computeFreeSegment, computePityStatus, computeSpecialMilestones } from './pity';
import { summarizeCharPools, summarizeWeaponPools } from './summaries';
import { asTenPulls, charHistory, readShippedDefinition, shuffled, weaponClaims } from './testing/testRecords';
import { computeWeaponPoolStatus, groupWeaponSessions } from './weapon';

const fetchMock = vi.fn(readShippedDefinition);

beforeEach(() => {
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => {
  fetchMock.mockClear();
  vi.unstubAllGlobals();
});

const newestFirst = <T>(list: T[]) => [...list].reverse();

describe('summarizeCharPools', () => {
  const older = charHistory('4*30 f6:莱万汀 f4*9 5 4*4 6:别人 4*2', { poolId: 'special_1_0_1', poolName: '熔火灼痕' }, 1);
  const newer = charHistory('4*59 6:洁尔佩塔', { poolId: 'special_1_0_3', poolName: '' }, 1001);

  it('summarises each banner with its definition, newest banner first', async () => {
    const summaries = await summarizeCharPools(newestFirst([...older, ...newer]));
    expect(summaries.map((s) => [s.poolId, s.poolName])).toEqual([
      ['special_1_0_3', 'special_1_0_3'],
      ['special_1_0_1', '熔火灼痕'],
    ]);
    const [second, first] = summaries;

    expect(first).toMatchObject({ total: 48, sixStarCount: 2, fiveStarCount: 1 });
    expect(first.poolConfig?.pool.up6_name).toBe('莱万汀');
    expect(first.records[0]).toBe(older[older.length - 1]);
    // Non-free only: 36 4★, a 5★ and a 6★.
    expect(first.armoryQuota).toBe(36 * 20 + 200 + 2000);
    expect(first.pityStatus).toMatchObject({ pityTo6Star: 2, pityTo5Star: 2 });
    expect(first.freeSegment).toMatchObject({ hasFree: true, freeCount: 10, freeSixStarIsUp: true });
    expect(first.segments.map((s) => [s.pulls, s.sixStar?.itemName, s.isUp])).toEqual([
      [2, undefined, undefined],
      [6, '别人', false],
      [30, '莱万汀', true],
    ]);
    expect(first.specialMilestones).toEqual({
      nonFreePulls: 38,
      hasUp6: false,
      hasInfoBook60: false,
      token240Times: 0,
      pullsToNextToken240: 202,
    });

    expect(second.specialMilestones).toMatchObject({ nonFreePulls: 60, hasUp6: true, hasInfoBook60: true });
  });

  it('loads one definition at a time and each pool id only once', async () => {
    let inFlight = 0;
    let most = 0;
    fetchMock.mockImplementation(async (url) => {
      most = Math.max(most, ++inFlight);
      await new Promise((r) => setTimeout(r, 5));
      inFlight--;
      return readShippedDefinition(url);
    });
    const ids = ['special_7_7_3', 'special_7_7_1', 'special_7_7_2'];
    const records = ids.flatMap((poolId, i) => charHistory('4*2', { poolId }, i * 10));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await summarizeCharPools(records);
    await summarizeCharPools(records);
    expect(most).toBe(1);
    expect(fetchMock.mock.calls.map(([url]) => url)).toEqual(ids.map((id) => `/content/${id}/data.json`));
  });

  it('computes a banner without definition with no UP, no milestones and one log line', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const records = charHistory('4*5 6:莱万汀', { poolId: 'special_9_9_9', poolName: '未知' });
    for (let i = 0; i < 2; i++) {
      const [summary] = await summarizeCharPools(records);
      expect(summary.poolConfig).toBeNull();
      expect(summary).not.toHaveProperty('specialMilestones');
      expect(summary.segments[0]).toMatchObject({ pulls: 6, isUp: false, charId: 'chr_莱万汀' });
    }
    expect(error).toHaveBeenCalledTimes(1);
    expect(error.mock.calls[0][0]).toBe('[poolUtils] 加载池子配置失败: special_9_9_9');
  });

  it('gives an upper-case limited id its definition but no milestones', async () => {
    fetchMock.mockImplementation((url) => readShippedDefinition(url.toLowerCase()));
    const [summary] = await summarizeCharPools(charHistory('4*3 6:莱万汀', { poolId: 'SPECIAL_1_0_1' }));
    expect(summary.poolConfig?.pool.up6_name).toBe('莱万汀');
    expect(summary.segments[0].isUp).toBe(true);
    expect(summary).not.toHaveProperty('specialMilestones');
  });

  it('keeps pools whose newest pulls are at the same time in order of first appearance', async () => {
    const a = charHistory('4', { poolId: 'special_1_0_3', gachaTs: '1700000500' });
    const b = charHistory('4', { poolId: 'special_1_0_1', gachaTs: '1700000500000' }, 2);
    expect((await summarizeCharPools([...a, ...b])).map((s) => s.poolId)).toEqual(['special_1_0_3', 'special_1_0_1']);
    expect((await summarizeCharPools([...b, ...a])).map((s) => s.poolId)).toEqual(['special_1_0_1', 'special_1_0_3']);
  });

  it('gives nothing for no records', async () => {
    expect(await summarizeCharPools([])).toEqual([]);
  });
});

describe('summarizeWeaponPools', () => {
  it('groups claims per pool, with status from the definition, newest pool first', async () => {
    const linked = weaponClaims(
      [
        { ts: '1700000000', rarities: [4, 4, 4, 4, 4, 4, 4, 4, 5, 6], names: ['', '', '', '', '', '', '', '', '', '熔铸火焰'] },
        { ts: '1700000100', rarities: Array<number>(21).fill(4) },
      ],
      { poolId: 'weponbox_1_0_1', poolName: '熔铸申领' },
    );
    const standing = weaponClaims([{ ts: '1700000050', rarities: [4, 6] }], {
      poolId: 'weaponbox_constant_1',
      poolName: '',
    }).map((r) => ({ ...r, recordUid: r.recordUid + '_s' }));

    const summaries = await summarizeWeaponPools(newestFirst([...linked, ...standing]));
    expect(summaries.map((s) => [s.poolId, s.poolName, s.sessions.length])).toEqual([
      ['weponbox_1_0_1', '熔铸申领', 3],
      ['weaponbox_constant_1', 'weaponbox_constant_1', 1],
    ]);
    const [w, s] = summaries;
    expect(w.poolConfig?.pool.gift_weapon_box_name).toBe('补充武库箱·熔铸');
    expect(w.sessions.map((x) => x.records.length)).toEqual([10, 10, 11]);
    expect(w.status).toMatchObject({ totalSessions: 3, up6Count: 1, hasUp6: true, sessionsSinceLastSixStar: 2 });
    expect(s.status).toMatchObject({ totalSessions: 1, sixStarCount: 1, up6Count: 0, sessionsToUp6HardPity: 7 });
  });
});

describe('summaries agree with the single-purpose functions on each pool', () => {
  const chars = [
    ...asTenPulls(charHistory('4*30 f6:莱万汀 f4*9 5 4*20 6:别人 4*50 6:莱万汀 5*2 4*7', { poolId: 'special_1_0_1', poolName: '熔火灼痕' }, 1)),
    ...asTenPulls(charHistory('4*70 6:洁尔佩塔 4*5 f5 f4*9 5 4*14', { poolId: 'special_1_0_3', poolName: '轻飘飘的信使' }, 300)),
    ...asTenPulls(charHistory('4*12 6:x 3*8 f6:y f4*9', { poolId: 'special_9_9_9', poolName: '' }, 500)),
    ...asTenPulls(charHistory('4*40 5 6:d 4*39 6:e 4*9', { poolId: 'standard_1', poolName: '常驻寻访' }, 150)),
    ...asTenPulls(charHistory('4*9 5 4*10', { poolId: 'beginner_1', poolName: '新手寻访' }, 700)),
  ];
  const claims = (poolId: string, base: number, sizes: number[], up?: string) =>
    weaponClaims(
      sizes.map((n, i) => ({
        ts: String(base + i * 100),
        rarities: Array.from({ length: n }, (_, k) => (k === 3 && i % 3 === 1 ? 6 : k === 7 ? 5 : 4)),
        names: up && i === 4 ? ['', '', '', up] : undefined,
      })),
      { poolId, poolName: poolId === 'weaponbox_constant_1' ? '' : '申领' },
    ).map((r) => ({ ...r, recordUid: r.recordUid + '_' + poolId }));
  const weapons = [
    ...claims('weponbox_1_0_1', 1_700_000_000, [10, 10, 21, 10, 10, 13, 10], '熔铸火焰'),
    ...claims('weaponbox_constant_1', 1_700_000_050, [10, 30, 10, 10, 5]),
    ...claims('weaponbox_9_9_9', 1_700_090_000, [10, 10, 10, 10, 10]),
  ];

  it('over the character pools', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const records = shuffled(chars, 11);
    const summaries = await summarizeCharPools(records);
    expect(summaries.map((s) => s.poolId).sort()).toEqual(['beginner_1', 'special_1_0_1', 'special_1_0_3', 'special_9_9_9', 'standard_1']);
    for (const s of summaries) {
      const own = records.filter((r) => r.poolId === s.poolId);
      const nonFree = own.filter((r) => !r.isFree);
      expect(s.records).toEqual(own);
      expect(s.segments).toEqual(buildPitySegments(own, s.poolConfig));
      expect(s.pityStatus).toEqual(computePityStatus(own));
      expect(s.freeSegment).toEqual(computeFreeSegment(own, s.poolConfig));
      expect(s.armoryQuota).toBe(computeArmoryQuota(nonFree));
      expect([s.total, s.sixStarCount, s.fiveStarCount]).toEqual([
        own.length,
        own.filter((r) => r.rarity === 6).length,
        own.filter((r) => r.rarity === 5).length,
      ]);
      if (s.poolId.startsWith('special') && s.poolConfig) {
        expect(s.specialMilestones).toEqual(computeSpecialMilestones(nonFree, s.poolConfig));
      } else {
        expect(s).not.toHaveProperty('specialMilestones');
      }
    }
  });

  it('over the weapon pools', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const records = shuffled(weapons, 13);
    const summaries = await summarizeWeaponPools(records);
    expect(summaries.map((s) => [s.poolId, s.sessions.length])).toEqual([
      ['weaponbox_9_9_9', 5],
      ['weponbox_1_0_1', 8],
      ['weaponbox_constant_1', 7],
    ]);
    for (const s of summaries) {
      const own = records.filter((r) => r.poolId === s.poolId);
      expect(s.sessions).toEqual(groupWeaponSessions(own, s.poolConfig));
      expect(s.status).toEqual(computeWeaponPoolStatus(s.sessions, s.poolConfig));
    }
  });
});
