import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { getDb, selectRecordRowsCompact } from '../../store/db';
import { readKeptRecords, takeCompactRecords } from '../../store/keptRecords';
import { saveGachaRecords, saveWeaponRecords, sortRecordsNewestFirst } from '../../store/records';
import { installSqlHost, type SqlHost } from '../../store/testing/sqlHost';
import type { UnifiedRecord } from '../../store/types';
import { quietPoolLoader } from '../views/testing';
import { fixedPoolFigures } from './fixedPool';
import { workerReceiver, type FiguresAnswer, type FiguresPart, type WorkerAnswer } from './figuresJob';
import { HISTORY_UID, historyChars, historyWeapons } from './testing/historyFixture';
import { computePageFigures, orderForPages } from './pageFigures';
import {
  CATEGORY_FILTERS,
  computeConsumption,
  computePoolData,
  computePoolOverview,
  filterRecords,
  recentSixStars,
  sharedLimitedPity,
  tabCounts,
  toAllRecords,
} from './overview';
import { decodeRecordRefs } from './recordRefs';
import { charHistory, charRecord, weaponClaims } from './testing/testRecords';
import { calculateUnifiedStats } from './unified';

// The page's figures the way the page used to make them, each step on its own.
async function stepByStep(all: UnifiedRecord[]) {
  const poolData = await computePoolData(all);
  const byFilter = Object.fromEntries(
    CATEGORY_FILTERS.map((f) => [f, { stats: calculateUnifiedStats(filterRecords(all, f)), recent: recentSixStars(filterRecords(all, f)) }]),
  );
  return {
    byFilter,
    consumption: computeConsumption(all),
    sharedPity: sharedLimitedPity(all),
    poolData,
    overview: computePoolOverview(all, poolData),
    tabCounts: tabCounts(poolData),
    fixed: { standard: fixedPoolFigures(poolData.standard, true), beginner: fixedPoolFigures(poolData.beginner, false) },
  };
}

// Sequence ids that are blank or no number, and pulls of both kinds at one time: the engine's
// orders take their shortcuts only where they lead to the same place.
const awkward = () => [
  ...charHistory('4*3 6:莱万汀 f4*2 5', { poolId: 'special_1_0_1', gachaTs: '1700000000' }, 1),
  charRecord({ seqId: 'x', poolId: 'special_1_0_1', rarity: 6, itemName: '别人', gachaTs: '1700000000' }),
  charRecord({ seqId: ' ', poolId: 'special_1_0_3', rarity: 4, gachaTs: '1700000000' }),
  ...charHistory('4*2 6', { poolId: 'standard_1' }, 50),
  ...weaponClaims([{ ts: '1700000000', rarities: [6, 4, 4, 5] }], { poolId: 'weponbox_1_0_1' }),
];

describe('the page figures', () => {
  beforeAll(() => quietPoolLoader());

  it.each([
    ['the small history', () => toAllRecords(historyChars, historyWeapons)],
    ['odd sequence ids and shared times', () => toAllRecords(awkward().filter((r) => r.category === 'character') as never, awkward().filter((r) => r.category === 'weapon') as never)],
  ])('of %s are the page steps one by one', async (_n, all) => {
    const records = all();
    expect(await computePageFigures(records)).toEqual(await stepByStep(records));
  });

  it('order both pages: the records page reads a blank sequence id as no number', () => {
    const chars = awkward().filter((r) => r.category === 'character') as never[];
    const weapons = awkward().filter((r) => r.category === 'weapon') as never[];
    const order = orderForPages(chars, weapons);
    expect(order.all).toEqual(toAllRecords(chars, weapons));
    expect(order.listed).toEqual(sortRecordsNewestFirst([...chars, ...weapons]));
    expect(order.listed).not.toEqual(order.all);
    const plain = orderForPages(historyChars as never[], historyWeapons as never[]);
    expect(plain.listed).toBe(plain.all);
  });
});

// The worker's side as the worker script runs it: each part posted on its own; the answers of
// the jobs collected, the pool definitions it hands back to the page left aside.
function worker(receiver: typeof workerReceiver = workerReceiver, heard: (answer: FiguresAnswer) => void = () => {}) {
  const answers: FiguresAnswer[] = [];
  const receive = receiver((answer: WorkerAnswer) => {
    if (answer.type === 'definitions') return;
    // As posting does: a structured copy of each answer.
    answers.push(structuredClone(answer));
    heard(answer);
  });
  const post = (id: number, parts: Partial<Record<FiguresPart['table'], string>>) => {
    for (const table of ['gacha', 'weapons'] as const) if (parts[table] !== undefined) receive({ id, table, text: parts[table] });
  };
  const of = (id: number) => answers.filter((a) => a.id === id).map((a) => [a.type, a.id]);
  return { answers, post, of };
}

describe('the statistics worker', () => {
  let sql: SqlHost;
  beforeAll(async () => {
    quietPoolLoader();
    sql = installSqlHost();
    await getDb();
    await saveGachaRecords(historyChars);
    await saveWeaponRecords(historyWeapons);
  });
  afterAll(() => sql.uninstall());

  it('answers, from the answers the page read, the figures of the page on its own records', async () => {
    const kept = await readKeptRecords(HISTORY_UID);
    const compact = takeCompactRecords(kept.gachaRecords);
    expect(compact).not.toBeNull();
    expect(takeCompactRecords(kept.gachaRecords)).toBeNull();
    const { answers, post, of } = worker();
    post(7, { gacha: await compact!.gacha, weapons: await compact!.weapons });
    await vi.waitFor(() => expect(of(7)).toContainEqual(['figures', 7]));
    expect(answers.map((a) => [a.type, a.id])).toEqual([
      ['order', 7],
      ['figures', 7],
    ]);
    const [order, figures] = answers as [Extract<FiguresAnswer, { type: 'order' }>, Extract<FiguresAnswer, { type: 'figures' }>];

    const records = [...kept.gachaRecords, ...kept.weaponRecords];
    const here = orderForPages(kept.gachaRecords, kept.weaponRecords);
    const all = Array.from(order.all, (i) => records[i]);
    expect(all.every((r, i) => r === here.all[i])).toBe(true);
    expect(order.listed).toBeNull();

    const decoded = decodeRecordRefs<Awaited<ReturnType<typeof computePageFigures>>>(figures.figures, records);
    expect(decoded).toEqual(await stepByStep(here.all));
    // Records come back as the page's own objects; maps keyed by pool names keep having no prototype.
    const six = decoded.poolData.special[0].segments.find((s) => s.sixStar)!.sixStar!;
    expect(records).toContain(six);
    expect(Object.getPrototypeOf(decoded.byFilter.all.stats.byPool)).toBeNull();
  });

  it('starts a job with whichever of its answers comes first, and drops one still waiting when a newer begins', async () => {
    const kept = await readKeptRecords(HISTORY_UID);
    const gacha = await selectRecordRowsCompact('gacha_records', HISTORY_UID);
    const weapons = await selectRecordRowsCompact('weapon_records', HISTORY_UID);
    const { answers, post } = worker();
    post(1, { gacha });
    // Its weapons never come: the read failed, and a newer one begins with its weapons.
    post(2, { weapons });
    post(2, { gacha });
    await vi.waitFor(() => expect(answers.map((a) => [a.type, a.id])).toEqual([['order', 2], ['figures', 2]]));
    expect((answers[0] as Extract<FiguresAnswer, { type: 'order' }>).all).toHaveLength(kept.gachaRecords.length + kept.weaponRecords.length);
  });

  it('answers nothing for a job that a newer one superseded', async () => {
    const empty = '{"rows":0,"columns":[],"data":[]}';
    const { post, of } = worker();
    post(8, { gacha: empty, weapons: empty });
    post(9, { gacha: empty, weapons: empty });
    await vi.waitFor(() => expect(of(9)).toEqual([['order', 9], ['figures', 9]]));
    expect(of(8)).toEqual([]);
  });

  it.each([
    ['once its order is posted', 'order'],
    ['while its figures wait for a pool definition', 'definition'],
  ])('stops a job that a newer one supersedes %s: its order came, its figures never do', async (_label, when) => {
    const gacha = await selectRecordRowsCompact('gacha_records', HISTORY_UID);
    const weapons = await selectRecordRowsCompact('weapon_records', HISTORY_UID);
    // A module graph of its own, as a fresh worker has: no definition is known, so the figures load them.
    vi.resetModules();
    const fresh = await import('./figuresJob');
    let newer = false;
    // The newer job: the same records again, whose figures come once the superseded job has stopped.
    const supersede = () => {
      if (newer) return;
      newer = true;
      post(10, { gacha, weapons });
    };
    const { post, of } = worker(fresh.workerReceiver, (a) => {
      if (when === 'order' && a.id === 9) supersede();
    });
    const served = globalThis.fetch;
    vi.stubGlobal('fetch', (url: string) => {
      if (when === 'definition') supersede();
      return served(url);
    });
    try {
      post(9, { gacha, weapons });
      await vi.waitFor(() => expect(of(10)).toEqual([['order', 10], ['figures', 10]]));
    } finally {
      vi.stubGlobal('fetch', served);
    }
    expect(newer).toBe(true);
    expect(of(9)).toEqual([['order', 9]]);
  });
});
