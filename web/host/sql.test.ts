import { afterEach, describe, expect, it } from 'vitest';
import { columnsToRows, decodeCompactRows, digitsNumber, readCompact, readCompactPaced, sqlSelect } from './sql';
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
    const rows = Array.from({ length: expected.length }, (_, r) => r);
    expect(decodeCompactRows(text).columns[0]).toEqual(expected);
    // Read at any row, the column reads the same cells; a dictionary through its entries too.
    const read = readCompact(text).column('v');
    expect(rows.map((r) => read.value(r))).toEqual(expected);
    expect(read.entries === null ? null : rows.map((r) => read.entries![read.entry(r)])).toEqual('dict' in column || 'same' in column ? expected : null);
    // Read row after row, front-coded texts through their cursor, no other text made.
    const inOrder = readCompact(text).column('v').valueInOrder();
    expect(rows.map((r) => inOrder(r))).toEqual(expected);
    expect(readCompact(text).column('v').cursor() !== null).toBe('front' in column);
    // Made ahead between pauses, the same.
    const paced = await readCompactPaced(text, () => Promise.resolve());
    expect(rows.map((r) => paced.column('v').value(r))).toEqual(expected);
  });

  it('reads a number of each row: each dictionary entry once, front-coded digits without a text', () => {
    // The text path is marked by the half, so that each row shows which way it was read.
    const ofText = (t: string) => Number(t) + 0.5;
    const numbers = (column: unknown, rows: number) => {
      const out = new Float64Array(rows);
      readCompact(compact(['v'], rows, [column])).column('v').numbersInto(out, ofText, (n) => n);
      return Array.from(out);
    };
    expect(numbers({ dict: ['10', '7', 'x'], index: '1BAACB' }, 5)).toEqual([7.5, 10.5, 10.5, NaN, 7.5]);
    expect(numbers({ same: '3' }, 2)).toEqual([3.5, 3.5]);
    // Digits up to 15 of them are read as their number; longer ones, and other texts, as texts.
    expect(numbers({ front: '1AAAO', len: '1DCQB', text: '123ab1234567890123456' + '0' }, 4)).toEqual([123, NaN, 1234567890123456.5, 123456789012340]);
    expect(numbers({ values: [5, null, 'x'] }, 3)).toEqual([5.5, NaN, NaN]);
  });

  it.each([
    ['0', 0],
    ['0017', 17],
    ['999999999999999', 999999999999999],
    ['1234567890123456', -1],
    ['', -1],
    ['12a', -1],
    [' 12', -1],
    ['-12', -1],
    ['１２', -1],
  ])('reads %j as the number of its digits when they are 1 to 15 (%d), from a string and from its units alike', (text, n) => {
    expect(digitsNumber(text)).toBe(n);
    const units = Uint16Array.from(text, (c) => c.charCodeAt(0));
    // Only the units within the length count.
    const longer = new Uint16Array(units.length + 2);
    longer.set(units);
    longer.set([0x31, 0x32], units.length);
    expect(digitsNumber(longer, units.length)).toBe(n);
  });

  it('reads a column the answer lacks as holding nothing', () => {
    const missing = readCompact(compact(['v'], 2, [{ same: 1 }])).column('w');
    expect([missing.value(0), missing.value(1)]).toEqual([undefined, undefined]);
    expect(missing.entries).toEqual([undefined]);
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
