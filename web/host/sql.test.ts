import { afterEach, describe, expect, it } from 'vitest';
import { FrontCodedReader, columnsToRows, decodeCompactFrontCoded, decodeCompactIndexed, decodeCompactRows, sqlSelect } from './sql';
import { installFakeHost, type FakeHost } from './testing';

const compact = (columns: string[], rows: number, data: unknown[]) => JSON.stringify({ rows, columns, data });

describe('the compact answer of a select', () => {
  it.each([
    ['a value every row shares', { same: 'uid-1' }, ['uid-1', 'uid-1', 'uid-1']],
    ['a dictionary of values of any kind', { dict: ['a', 7, null, 1.5], index: '1BAACD' }, [7, 'a', 'a', null, 1.5]],
    ['a dictionary whose indexes take two digits', { dict: Array.from({ length: 65 }, (_, i) => i * 10), index: '2BAAAAB' }, [640, 0, 10]],
    [
      'text that starts as the row before',
      { front: '1ANPAC', len: '1PDBCA', text: '1:10001_char_991001ab' },
      ['1:10001_char_99', '1:10001_char_100', '1:10001_char_101', 'ab', 'ab'],
    ],
    ['text with characters escaped in the answer', { front: '1AC', len: '1EC', text: '抽卡\u00a0"\\x' }, ['抽卡\u00a0"', '抽卡\\x']],
    ['text longer than a reader starts with', { front: '1AoK', len: '1ooF', text: 'x'.repeat(40) + 'y'.repeat(40) + 'zzzzz' }, ['x'.repeat(40), 'x'.repeat(40) + 'y'.repeat(40), 'x'.repeat(10) + 'zzzzz']],
    ['plain values', { values: [1, 'two', null, [0, 255]] }, [1, 'two', null, [0, 255]]],
  ])('%s', async (_what, column, expected) => {
    const text = compact(['v'], expected.length, [column]);
    expect(decodeCompactRows(text).columns[0]).toEqual(expected);
    // Left indexed, the column reads the same cells.
    const indexed = await decodeCompactIndexed(text);
    const { columns: [values], index: [index] } = indexed;
    expect(Array.from({ length: indexed.rows }, (_, r) => (index ? values[index[r]] : values[r]))).toEqual(expected);
    // With the front-coded texts left as they came too, read row after row through their reader.
    const coded = decodeCompactFrontCoded(text);
    const front = coded.front[0];
    const reader = front && new FrontCodedReader(front);
    const cell = (r: number) => {
      if (!reader) return coded.index[0] ? coded.columns[0][coded.index[0][r]] : coded.columns[0][r];
      reader.to(r);
      return reader.text();
    };
    expect(Array.from({ length: coded.rows }, (_, r) => cell(r))).toEqual(expected);
    expect(Boolean(front)).toBe('front' in column);
  });

  it('becomes objects keyed by column name, each with lists of bytes of its own', () => {
    const decoded = decodeCompactRows(compact(['id', 'b', 'id'], 2, [{ values: [1, 2] }, { same: [9, 9] }, { dict: ['x'], index: '1AA' }]));
    const rows = columnsToRows<{ id: unknown; b: number[] }>(decoded);
    // Of two columns of one name the later one's value stays, as with the objects.
    expect(rows).toEqual([
      { id: 'x', b: [9, 9] },
      { id: 'x', b: [9, 9] },
    ]);
    rows[0].b.push(1);
    expect(rows[1].b).toEqual([9, 9]);
    expect(columnsToRows(decodeCompactRows(compact([], 0, [])))).toEqual([]);
  });
});

describe('sqlSelect', () => {
  let host: FakeHost;
  afterEach(() => host.uninstall());

  it('asks for the compact form and answers the same rows as objects', async () => {
    host = installFakeHost();
    host.handle('plugin:sql|select', (args) => (args.compact ? compact(['a', 'b'], 2, [{ values: [1, null] }, { same: 'x' }]) : 'objects'));
    expect(await sqlSelect('sqlite:/db', 'SELECT a, b FROM t WHERE c = $1', [3])).toEqual([
      { a: 1, b: 'x' },
      { a: null, b: 'x' },
    ]);
    expect(host.calls[0].args).toEqual({ db: 'sqlite:/db', query: 'SELECT a, b FROM t WHERE c = $1', values: [3], compact: true });
  });
});
