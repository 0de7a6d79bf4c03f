// A small history that reaches every view of the statistics page: two limited banners (one with a
// free ten-pull holding the UP), the standard and beginner pools, a banner-linked weapon pool in
// claims of 10, 10 and 5, and a standing one with 21 pulls at once. The end-to-end cases store it
// in the program; the page's own cases show it.
import { charHistory, weaponClaims } from './testRecords';
import type { GachaRecord, WeaponRecord } from '../../../store/types';

export const HISTORY_UID = '1:100';

// When the history was fetched: the import page shows it as the last sync.
const fetchedAt = 1_700_010_000_000;

export const historyChars: GachaRecord[] = [
  ...charHistory('4*69 6:莱万汀 f6:莱万汀 f4*9 4*11 5:五星', { poolId: 'special_1_0_1', poolName: '熔火灼痕', fetchedAt }, 1),
  ...charHistory('4*44 6:别人 4*44 6:洁尔佩塔 4*3', { poolId: 'special_1_0_3', poolName: '轻飘飘的信使', fetchedAt }, 200),
  ...charHistory('4*30 5 4*20 6:标准 4*4', { poolId: 'standard_1', poolName: '基础寻访', fetchedAt }, 1000),
  ...charHistory('4*8 5 4*3', { poolId: 'beginner_1', poolName: '启程寻访', fetchedAt }, 2000),
];

const renumber = (records: WeaponRecord[], from: number) =>
  records.map((r, i) => ({ ...r, seqId: String(from + i), recordUid: `${HISTORY_UID}_weapon_${from + i}` }));

export const historyWeapons: WeaponRecord[] = [
  ...renumber(
    weaponClaims(
      [
        { ts: '1700003000', rarities: [...Array(9).fill(4), 6], names: Object.assign(new Array<string>(10), { 9: '熔铸火焰' }) },
        { ts: '1700003100', rarities: [5, ...Array(9).fill(4)], names: ['五星武器'] },
        { ts: '1700003200', rarities: Array(5).fill(4) },
      ],
      { poolId: 'weponbox_1_0_1', poolName: '熔铸申领', fetchedAt },
    ),
    1,
  ),
  ...renumber(
    weaponClaims([{ ts: '1700003300', rarities: [6, ...Array(20).fill(4)], names: ['别的武器'] }], {
      poolId: 'weaponbox_constant_1',
      poolName: '坚冰申领',
      fetchedAt,
    }),
    100,
  ),
];

