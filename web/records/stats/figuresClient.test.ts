import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CompactRecords } from '../../store/keptRecords';
import type { FiguresAnswer, FiguresPart } from './figuresJob';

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
