import { describe, expect, it } from 'vitest';
import { orderPulls, sortRecordsChronologically } from './order';
import { charRecord } from './testRecords';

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
