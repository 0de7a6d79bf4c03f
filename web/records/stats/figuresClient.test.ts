import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getDb, selectRecordRowsCompact } from '../../store/db';
import type { CompactRecords } from '../../store/keptRecords';
import { saveGachaRecords, saveWeaponRecords } from '../../store/records';
import { installSqlHost } from '../../store/testing/sqlHost';
import type { FiguresAnswer, FiguresMessage, FiguresPart, WorkerAnswer } from './figuresJob';
import { charHistory, readShippedDefinition, weaponClaims } from './testRecords';

// The client hears of each read's compact answers through this listener.
let heard: ((compact: CompactRecords) => void) | null = null;
vi.mock('../../store/keptRecords', () => ({
  onCompactRecords: (listener: typeof heard) => {
    heard = listener;
  },
  takeCompactRecords: () => null,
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
