import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { formatAverage } from '../views/figureTexts';
import { quietPoolLoader } from '../views/testing';
import { computeConsumption, computePoolData, computePoolOverview, tabCounts, toAllRecords, type PoolData } from './overview';
import { charHistory, charRecord, weaponClaims, weaponRecord } from './testing/testRecords';

beforeEach(() => {
  quietPoolLoader();
});

afterEach(() => vi.unstubAllGlobals());

/** Pool data before its first computation. */
const EMPTY_POOL_DATA: PoolData = { special: [], weapon: [], standard: [], beginner: [] };

const claims = (ts: string[], sizes: number[], poolId = 'weponbox_1_0_1') =>
  weaponClaims(ts.map((t, i) => ({ ts: t, rarities: Array(sizes[i]).fill(4) })), { poolId });

/** Item names of a claim: only position `i` gets a name of its own. */
const nameAt = (i: number, name: string): string[] => Object.assign(new Array<string>(i + 1), { [i]: name });

describe('toAllRecords', () => {
  it('puts the newest first, the larger sequence id first at one time, and keeps other ties in place', () => {
    const chars = [
      charRecord({ seqId: '1', gachaTs: '100' }),
      charRecord({ seqId: '2', gachaTs: '300' }),
      charRecord({ seqId: 'x', recordUid: 'a', gachaTs: '200' }),
    ];
    const weapons = [weaponRecord({ seqId: '9', gachaTs: '300' }), weaponRecord({ seqId: 'y', recordUid: 'b', gachaTs: '200' })];
    expect(toAllRecords(chars, weapons).map((r) => r.recordUid)).toEqual([
      '1:100_weapon_9',
      '1:100_char_2',
      'a',
      'b',
      '1:100_char_1',
    ]);
  });
});

describe('computeConsumption', () => {
  it('charges non-free character pulls and weapon claims of every pool', () => {
    const chars = charHistory('4*90 f4*10');
    const weapons = claims(['1700000100', '1700000200', '1700000300'], [10, 10, 5]);
    expect(computeConsumption(toAllRecords(chars, weapons))).toEqual({ characterCost: 45_000, weaponCost: 5_940 });
  });

  it('cuts a group of 21 under one pull time into 2 claims; unknown pool prefixes still cost', () => {
    const chars = charHistory('4*3', { poolId: 'mystery_1' });
    const weapons = claims(['1700000100'], [21]);
    expect(computeConsumption(toAllRecords(chars, weapons))).toEqual({ characterCost: 1_500, weaponCost: 3_960 });
  });
});

describe('pool overview', () => {
  it('averages the limited UP pulls across banners; an off-banner 6★ does not end a stretch, free pulls do not count', async () => {
    // 69 pulls then the UP at 70; then 44 + an off-banner 6★ + 44 and the UP at 90 in the next banner.
    const first = charHistory('4*69 6:莱万汀 f6:莱万汀 f4*9', { poolId: 'special_1_0_1' }, 1);
    const second = charHistory('4*44 6:别人 4*44 6:洁尔佩塔', { poolId: 'special_1_0_3' }, 1000);
    const all = toAllRecords([...first, ...second], []);
    const data = await computePoolData(all);
    const overview = computePoolOverview(all, data);
    expect(overview.special).toMatchObject({ total: 170, six: 4, up: 3, off: 1 });
    expect(formatAverage(overview.special.upAvg)).toBe('80.0');
    // Before the pool data is there every 6★ counts as off-banner and there is no average.
    const early = computePoolOverview(all, EMPTY_POOL_DATA);
    expect(early.special).toMatchObject({ up: 0, off: 4 });
    expect(formatAverage(early.special.upAvg)).toBe('—');
  });

  it('restarts the weapon UP counter in each pool and skips pools without a definition', async () => {
    const upPool = weaponClaims(
      [
        { ts: '1700000100', rarities: [4, 4, 4, 4, 4, 4, 4, 4, 4, 6], names: nameAt(9, '熔铸火焰') },
        { ts: '1700000200', rarities: [4, 4, 4, 4, 6, 4, 4, 4, 4, 4], names: nameAt(4, '别的') },
      ],
      { poolId: 'weponbox_1_0_1' },
    );
    const other = weaponClaims([{ ts: '1700000300', rarities: [6, 4, 4, 4, 4, 4, 4, 4, 4, 4], names: ['熔铸火焰'] }], {
      poolId: 'weponbox_9_9_9',
    }).map((r) => ({ ...r, recordUid: r.recordUid + 'b' }));
    const all = toAllRecords([], [...upPool, ...other]);
    const data = await computePoolData(all);
    const overview = computePoolOverview(all, data);
    expect(overview.weapon).toMatchObject({ total: 30, six: 3, up: 1, off: 2, upAvg: 10 });
    expect(tabCounts(data)).toEqual({ special: 0, weapon: 3, standard: 0, beginner: 0 });
  });

  it('averages the standard 6★ over all its records', async () => {
    const all = toAllRecords(charHistory('4*74 6 4*74 6', { poolId: 'standard' }), []);
    const overview = computePoolOverview(all, await computePoolData(all));
    expect(formatAverage(overview.standard.sixAvg)).toBe('75.0');
    expect(overview.standard.counts).toEqual({ 3: 0, 4: 148, 5: 0, 6: 2 });
  });
});
