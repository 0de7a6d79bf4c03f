import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getDb, selectRecordRowsCompact } from '../../store/db';
import type { CompactRecords } from '../../store/keptRecords';
import { saveGachaRecords, saveWeaponRecords } from '../../store/records';
import { installSqlHost } from '../../store/testing/sqlHost';
import type { UnifiedCharRecord, UnifiedRecord, UnifiedWeaponRecord } from '../../store/types';
import type { FiguresAnswer, FiguresMessage, FiguresPart, WorkerAnswer } from './figuresJob';
import { historyChars, historyWeapons } from './testing/historyFixture';
import { computePageFigures, orderForPages, orderPositionsForPages } from './pageFigures';
import { charHistory, readShippedDefinition, weaponClaims } from './testing/testRecords';

// The client hears of each read's compact answers through this listener, and takes the answers a
// list of records was decoded from once, as the kept records hand them out.
let heard: ((compact: CompactRecords) => void) | null = null;
const decodedFrom = new WeakMap<readonly unknown[], CompactRecords>();
vi.mock('../../store/keptRecords', () => ({
  onCompactRecords: (listener: typeof heard) => {
    heard = listener;
  },
  takeCompactRecords: (list: readonly unknown[]) => {
    const compact = decodedFrom.get(list) ?? null;
    decodedFrom.delete(list);
    return compact;
  },
}));

// A worker that answers each job, once both of its answers came, with an order of `records`
// positions and empty figures.
class FakeWorker {
  static made: FakeWorker[] = [];
  onmessage: ((event: { data: FiguresAnswer }) => void) | null = null;
  onerror: unknown = null;
  terminated = false;
  private parts = new Map<number, number>();
  constructor(readonly records: number) {
    FakeWorker.made.push(this);
  }
  postMessage({ id }: FiguresPart) {
    this.parts.set(id, (this.parts.get(id) ?? 0) + 1);
    if (this.parts.get(id) !== 2) return;
    queueMicrotask(() => {
      this.onmessage?.({ data: { type: 'order', id, all: new Int32Array(this.records), listed: null } });
      this.onmessage?.({ data: { type: 'figures', id, figures: {} } });
    });
  }
  terminate() {
    this.terminated = true;
  }
}

beforeEach(() => {
  vi.resetModules();
  vi.useFakeTimers();
  FakeWorker.made = [];
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('the statistics worker at rest', () => {
  it.each([
    ['stays after computing a short history', [10_000], false],
    ['ends after computing a long history', [100_000], true],
    // The long history's heap may still be held when a short one follows.
    ['ends after a long history followed by a short one', [100_000, 10_000], true],
  ])('%s', async (_label, sizes, ends) => {
    let next = 0;
    vi.stubGlobal(
      'Worker',
      class extends FakeWorker {
        constructor() {
          super(0);
        }
        postMessage(part: FiguresPart) {
          if (part.table === 'gacha') (this as { records: number }).records = sizes[next++];
          super.postMessage(part);
        }
      },
    );
    await import('./figuresClient');
    for (let i = 0; i < sizes.length; i++) {
      heard!({ gacha: Promise.resolve(''), weapons: Promise.resolve('') });
      await vi.advanceTimersByTimeAsync(100);
    }
    await vi.advanceTimersByTimeAsync(60_000);
    expect(FakeWorker.made).toHaveLength(1);
    expect(FakeWorker.made[0].terminated).toBe(ends);
  });
});

// A worker running the real worker code in a module graph of its own, as a worker has: its
// definition cache starts empty, and messages cross as structured copies.
class ModuleWorker {
  static made: ModuleWorker[] = [];
  onmessage: ((event: { data: WorkerAnswer }) => void) | null = null;
  onerror: unknown = null;
  terminated = false;
  answers: WorkerAnswer[] = [];
  private receive: Promise<(message: FiguresMessage) => void>;
  constructor() {
    ModuleWorker.made.push(this);
    vi.resetModules();
    this.receive = import('./figuresJob').then(({ workerReceiver }) =>
      workerReceiver((answer) => {
        if (this.terminated) return;
        const copy = structuredClone(answer);
        this.answers.push(copy);
        queueMicrotask(() => this.onmessage?.({ data: copy }));
      }),
    );
  }
  postMessage(message: FiguresMessage) {
    const copy = structuredClone(message);
    void this.receive.then((receive) => receive(copy));
  }
  terminate() {
    this.terminated = true;
  }
}

describe('pool definitions across statistics workers', () => {
  it('are fetched once for the page\'s life, though each long history ends its worker', async () => {
    const sql = installSqlHost();
    try {
      await getDb();
      // Over 20,000 records, so that the worker ends after its answer; one limited pool is not shipped.
      await saveGachaRecords([
        ...charHistory('4*20000 6:莱万汀', { poolId: 'special_1_0_1' }),
        ...charHistory('4*5 6:洁尔佩塔', { poolId: 'special_1_0_3' }, 30_000),
        ...charHistory('4*5 6', { poolId: 'special_9_9_9' }, 40_000),
      ]);
      await saveWeaponRecords(weaponClaims([{ ts: '1700003000', rarities: [...Array(9).fill(4), 6], names: Object.assign(new Array<string>(10), { 9: '熔铸火焰' }) }]));
      const read = async (): Promise<CompactRecords> => ({
        gacha: Promise.resolve(await selectRecordRowsCompact('gacha_records', '1:100')),
        weapons: Promise.resolve(await selectRecordRowsCompact('weapon_records', '1:100')),
      });
      const requests: string[] = [];
      vi.stubGlobal('fetch', (url: string) => {
        requests.push(url);
        return readShippedDefinition(url);
      });
      const error = vi.spyOn(console, 'error').mockImplementation(() => {});
      vi.stubGlobal('Worker', ModuleWorker);
      ModuleWorker.made = [];
      vi.resetModules();
      await import('./figuresClient');

      const figuresOf = (w: ModuleWorker) => w.answers.find((a) => a.type === 'figures');
      for (let computation = 0; computation < 2; computation++) {
        heard!(await read());
        await vi.waitFor(() => expect(ModuleWorker.made[computation]?.terminated).toBe(true), { timeout: 20_000, interval: 500 });
      }
      const [first, second] = ModuleWorker.made;
      expect(ModuleWorker.made).toHaveLength(2);
      expect([...requests].sort()).toEqual(['special_1_0_1', 'special_1_0_3', 'special_9_9_9', 'weponbox_1_0_1'].map((id) => `/content/${id}/data.json`));
      expect(error.mock.calls.map((c) => c[0])).toEqual(['[poolUtils] 加载池子配置失败: special_9_9_9']);
      // The second worker computed with the definitions the first one loaded.
      expect(second.answers.filter((a) => a.type === 'definitions')).toEqual([]);
      expect(figuresOf(second)).toEqual({ ...figuresOf(first), id: expect.any(Number) });
      expect(JSON.stringify(figuresOf(second))).toContain('"up6_name":"莱万汀"');
    } finally {
      sql.uninstall();
    }
  });
});

// A worker that answers only when the test says so, and can fail.
class ScriptedWorker {
  static made: ScriptedWorker[] = [];
  /** Workers may not be made here. */
  static refused = false;
  onmessage: ((event: { data: WorkerAnswer }) => void) | null = null;
  onerror: ((event: { message: string; preventDefault(): void }) => void) | null = null;
  terminated = false;
  posted: FiguresPart[] = [];
  constructor() {
    if (ScriptedWorker.refused) throw new Error('Workers are not allowed here');
    ScriptedWorker.made.push(this);
  }
  postMessage(message: FiguresPart) {
    this.posted.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  /** The ids of the jobs posted whole, in order. */
  jobs(): number[] {
    return [...new Set(this.posted.map((p) => p.id))].filter((id) => this.posted.filter((p) => p.id === id).length === 2);
  }
  answer(answer: FiguresAnswer) {
    this.onmessage?.({ data: answer });
  }
  failToStart() {
    this.onerror?.({ message: 'Failed to load the worker script', preventDefault() {} });
  }
}

const compactAnswers = (): CompactRecords => ({ gacha: Promise.resolve('gacha'), weapons: Promise.resolve('weapons') });

/** Records as the store decodes them, with the compact answers they came from. */
function decoded(chars: UnifiedCharRecord[], weapons: UnifiedWeaponRecord[], compact = compactAnswers()) {
  decodedFrom.set(chars, compact);
  return { chars, weapons, compact };
}

// The worker's order of the records: positions in the characters followed by the weapons.
const orderAnswer = (id: number, chars: readonly UnifiedRecord[], weapons: readonly UnifiedRecord[]): FiguresAnswer => ({
  type: 'order',
  id,
  all: Int32Array.from(orderPositionsForPages([...chars, ...weapons]).all),
  listed: null,
});

async function scriptedClient() {
  vi.useRealTimers();
  ScriptedWorker.made = [];
  ScriptedWorker.refused = false;
  vi.stubGlobal('Worker', ScriptedWorker);
  return import('./figuresClient');
}

describe('a statistics worker that fails or cannot start', () => {
  const chars = historyChars as UnifiedCharRecord[];
  const weapons = historyWeapons as UnifiedWeaponRecord[];
  const failed = (id: number): FiguresAnswer => ({ type: 'error', id, message: 'out of memory' });

  it.each([
    ['cannot be made', null],
    ['fails to start', (w: ScriptedWorker) => w.failToStart()],
    ['fails in its computation', (w: ScriptedWorker, id: number) => w.answer(failed(id))],
    ['fails after its order', (w: ScriptedWorker, id: number) => [orderAnswer(id, chars, weapons), failed(id)].forEach((a) => w.answer(a))],
  ])('%s: the page computes the figures itself', async (_label, failure) => {
    vi.stubGlobal('fetch', (url: string) => readShippedDefinition(url));
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const expected = await computePageFigures(orderForPages(chars, weapons).all);
    const { usePageFigures } = await scriptedClient();
    ScriptedWorker.refused = failure === null;
    const records = decoded(chars, weapons);
    const hook = renderHook(() => usePageFigures(records.chars, records.weapons));
    if (failure) {
      const [w] = ScriptedWorker.made;
      await vi.waitFor(() => expect(w.jobs()).toHaveLength(1));
      act(() => failure(w, w.jobs()[0]));
      expect(w.terminated).toBe(true);
    }
    await vi.waitFor(() => expect(hook.result.current).not.toBeNull());
    expect(hook.result.current).toEqual(expected);
    expect(error.mock.calls.some(([line]) => String(line).startsWith('[statistics]'))).toBe(true);
    hook.unmount();
  });
});

describe('a change of the records while the worker computes', () => {
  it('drops the answer of the job it superseded and shows the newer one\'s', async () => {
    const { usePageFigures } = await scriptedClient();
    const first = decoded(charHistory('4*3 6', {}, 1), []);
    const second = decoded(charHistory('4*5', {}, 1), []);
    const hook = renderHook(({ chars, weapons }) => usePageFigures(chars, weapons), { initialProps: first });
    const [w] = ScriptedWorker.made;
    await vi.waitFor(() => expect(w.jobs()).toHaveLength(1));
    hook.rerender(second);
    await vi.waitFor(() => expect(w.jobs()).toHaveLength(2));
    const [firstJob, secondJob] = w.jobs();

    // The first job's answers come late, once the second was posted.
    act(() => {
      w.answer(orderAnswer(firstJob, first.chars, first.weapons));
      w.answer({ type: 'figures', id: firstJob, figures: { of: 'the first records' } });
    });
    await act(() => Promise.resolve());
    expect(hook.result.current).toBeNull();

    act(() => {
      w.answer(orderAnswer(secondJob, second.chars, second.weapons));
      w.answer({ type: 'figures', id: secondJob, figures: { of: 'the second records' } });
    });
    await vi.waitFor(() => expect(hook.result.current).toEqual({ of: 'the second records' }));
    hook.unmount();
  });
});

describe('a job begun as soon as the records were read', () => {
  it.each([
    ['before the page asks', true],
    ['after the page asks', false],
  ])('answers the page with the worker\'s figures when they come %s, computed once', async (_label, answerFirst) => {
    const { usePageFigures } = await scriptedClient();
    const compact = compactAnswers();
    // The read starts: the worker begins on its answers before this window has decoded them.
    heard!(compact);
    const [w] = ScriptedWorker.made;
    await vi.waitFor(() => expect(w.jobs()).toHaveLength(1));
    const [id] = w.jobs();
    const records = decoded(charHistory('4*3 6', {}, 1), [], compact);
    const answer = () => {
      w.answer(orderAnswer(id, records.chars, records.weapons));
      w.answer({ type: 'figures', id, figures: { of: 'the early job' } });
    };
    if (answerFirst) answer();
    const hook = renderHook(() => usePageFigures(records.chars, records.weapons));
    if (!answerFirst) act(answer);
    await vi.waitFor(() => expect(hook.result.current).toEqual({ of: 'the early job' }));
    // No second job for the same records.
    expect(w.jobs()).toEqual([id]);
    hook.unmount();
  });
});
