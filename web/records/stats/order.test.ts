import { describe, expect, it } from 'vitest';
import { toTimestampMs } from '../../store/dates';
import type { UnifiedRecord } from '../../store/types';
import { orderNewestFirst, orderPulls, pullTime, sortRecordsChronologically } from './order';
import { asTenPulls, charHistory, charRecord, shuffled } from './testing/testRecords';

const uids = (list: { recordUid: string }[]) => list.map((r) => r.recordUid);

describe('pull order', () => {
  it('orders by parsed time, then numeric sequence id, then record uid', () => {
    const records = [
      charRecord({ seqId: '10', gachaTs: '1700000100', recordUid: 'd' }),
      // Same instant written in milliseconds: equal time, so the sequence id decides (9 < 10).
      charRecord({ seqId: '9', gachaTs: '1700000100000', recordUid: 'c' }),
      charRecord({ seqId: '5', gachaTs: '2023-11-01 08:00:00', recordUid: 'b' }),
      charRecord({ seqId: 'x', gachaTs: 'not a time', recordUid: 'z' }),
      charRecord({ seqId: '', gachaTs: '', recordUid: 'y' }),
      charRecord({ seqId: '7', gachaTs: '1700000200', recordUid: 'f' }),
      charRecord({ seqId: '7', gachaTs: '1700000200', recordUid: 'e' }),
    ];
    const before = [...records];
    // Unparsable times count as 0 and come first; their ids do not parse, so the uid decides.
    expect(uids(orderPulls(records))).toEqual(['y', 'z', 'b', 'c', 'd', 'e', 'f']);
    expect(records).toEqual(before);
  });

  it('compares sequence ids as numbers, not as text', () => {
    const records = ['100', '20', '3'].map((seqId) => charRecord({ seqId, gachaTs: '1700000000' }));
    expect(orderPulls(records).map((r) => r.seqId)).toEqual(['3', '20', '100']);
  });

  it('leaves an empty sequence id to the record uid', () => {
    const empty = charRecord({ seqId: '', gachaTs: '1700000000', recordUid: 'b' });
    const five = charRecord({ seqId: '5', gachaTs: '1700000000', recordUid: 'a' });
    expect(uids(orderPulls([empty, five]))).toEqual(['a', 'b']);
  });

  it('sorts the database order (newest first, sequence ids as text) back into pull order', () => {
    const ten = Array.from({ length: 12 }, (_, i) => charRecord({ seqId: String(i + 1), gachaTs: '1700000000' }));
    const dbOrder = [...ten].sort((a, b) => (a.seqId < b.seqId ? 1 : -1));
    expect(orderPulls(dbOrder)).toEqual(ten);
  });
});

describe('chronological order of the record totals', () => {
  it('keeps the input order for equal or non-numeric sequence ids, where the pull order uses the uid', () => {
    const records = [
      charRecord({ seqId: 'b', gachaTs: '1700000000', recordUid: 'u2' }),
      charRecord({ seqId: 'a', gachaTs: '1700000000', recordUid: 'u1' }),
      charRecord({ seqId: '4', gachaTs: '1700000001', recordUid: 'u4' }),
      charRecord({ seqId: '4', gachaTs: '1700000001', recordUid: 'u3' }),
    ];
    expect(uids(sortRecordsChronologically(records))).toEqual(['u2', 'u1', 'u4', 'u3']);
    expect(uids(orderPulls(records))).toEqual(['u1', 'u2', 'u3', 'u4']);
  });

  it('reads an empty sequence id as 0 and a missing one as no number', () => {
    const empty = charRecord({ seqId: '', gachaTs: '1700000000', recordUid: 'empty' });
    const one = charRecord({ seqId: '1', gachaTs: '1700000000', recordUid: 'one' });
    expect(uids(sortRecordsChronologically([one, empty]))).toEqual(['empty', 'one']);
    const missing = { ...empty, seqId: undefined as unknown as string, recordUid: 'missing' };
    expect(uids(sortRecordsChronologically([one, missing]))).toEqual(['one', 'missing']);
    expect(uids(sortRecordsChronologically([missing, one]))).toEqual(['missing', 'one']);
  });
});

describe('reading pull times', () => {
  it.each([
    ['1700000000'],
    ['1700000000123'],
    ['0000001700000000'],
    ['999999999999999'],
    ['9999999999999999'],
    ['99999999999999999999'],
    ['0'],
    ['9999999999'],
    ['10000000000'],
    [' 1700000000'],
    ['1700000000 '],
    ['2023-11-01 08:00:00'],
    ['2023-11-01T08:00:00Z'],
    ['17e8'],
    ['-1700000000'],
    ['１７００'],
    ['not a time'],
    [''],
    [1_700_000_000],
    [1_700_000_000_123.7],
    [-5.5],
    [null],
    [undefined],
  ])('reads %j as the date functions do', (value) => {
    expect(pullTime(value)).toBe(toTimestampMs(value));
  });
});

describe('orders without a full sort where the records already run in order', () => {
  // The rules themselves, compared as a plain stable sort compares them.
  const time = (r: UnifiedRecord) => toTimestampMs(r.gachaTs);
  const seqNumber = (v: unknown) => (v === undefined || v === null || String(v).trim() === '' ? NaN : Number(v));
  const both = (a: number, b: number) => Number.isFinite(a) && Number.isFinite(b);
  const pullRule = (a: UnifiedRecord, b: UnifiedRecord) => {
    const [sa, sb] = [seqNumber(a.seqId), seqNumber(b.seqId)];
    return time(a) - time(b) || (both(sa, sb) ? sa - sb : 0) || a.recordUid.localeCompare(b.recordUid);
  };
  const totalsRule = (a: UnifiedRecord, b: UnifiedRecord) => {
    const [sa, sb] = [Number(a.seqId ?? NaN), Number(b.seqId ?? NaN)];
    return time(a) - time(b) || (both(sa, sb) ? sa - sb : 0);
  };

  const history = asTenPulls(charHistory('4*9 5 4*20 6 4*12 f6 f4*9 4*30 5 4*8 6'));
  // Ids that are not numbers: the uid decides in the pull order; ids mixed with numbers within
  // one pull time make the comparison no consistent order at all, and still the sort's result holds.
  const oddIds = history.map((r, i) => ({ ...r, seqId: i % 3 === 0 ? 'x' + i : i % 7 === 0 ? '' : r.seqId }));
  const cyclic = [
    charRecord({ seqId: '2', gachaTs: '1700000000', recordUid: 'a' }),
    charRecord({ seqId: 'x', gachaTs: '1700000000', recordUid: 'b' }),
    charRecord({ seqId: '1', gachaTs: '1700000000', recordUid: 'c' }),
  ];
  const second = (list: UnifiedRecord[]) => list.map((r) => ({ ...r, itemName: 'second' }));
  const lists: [string, UnifiedRecord[]][] = [
    ['in order', history],
    ['newest first', [...history].reverse()],
    ['shuffled', shuffled(history)],
    ['with odd ids, newest first', [...oddIds].reverse()],
    ['with odd ids, in order', oddIds],
    ['with odd ids, shuffled', shuffled(oddIds, 7)],
    ['with equal keys', [...history, ...history.slice(0, 15)].reverse()],
    // Equal keys side by side end a falling run: the pair keeps its input order.
    ['newest first with twins', [...history.slice(0, 20), { ...history[19], itemName: 'twin' }, ...history.slice(20)].reverse()],
    // Two newest-first histories one after the other, as characters before weapons, with keys
    // shared across the two: a tie keeps the first history's record first.
    ['in two newest-first runs', [...history.slice(0, 40).reverse(), ...second(history.slice(25)).reverse()]],
    ['in two newest-first runs with twins', [...[...history.slice(0, 30), history[29]].reverse(), ...second(history.slice(29)).reverse()]],
    ['in two newest-first runs with odd ids', [...oddIds.slice(0, 40).reverse(), ...second(oddIds.slice(25)).reverse()]],
    ['in two runs in order', [...history.slice(0, 40), ...second(history.slice(25))]],
    // One pull time, a < b and b < c by uid, yet c < a by id: one run either way round.
    ['in a run that is no consistent order', [cyclic[0], cyclic[1], cyclic[2]]],
    ['in a falling run that is no consistent order', [cyclic[2], cyclic[1], cyclic[0]]],
  ];
  it.each(lists)('gives the sort\'s order for records %s', (_, records) => {
    expect(orderPulls(records)).toEqual([...records].sort(pullRule));
    expect(sortRecordsChronologically(records)).toEqual([...records].sort(totalsRule));
    expect(orderNewestFirst(records)).toEqual([...records].sort((a, b) => totalsRule(b, a)));
  });
});
