import { describe, expect, expectTypeOf, it } from 'vitest';
import { readCompact } from '../host/sql';
import {
  GACHA_TABLE,
  WEAPON_TABLE,
  charRecordToUnified,
  gachaColumnsToUnified,
  gachaRowToRecord,
  seqNumber,
  weaponColumnsToUnified,
  weaponRecordToUnified,
  weaponRowToRecord,
} from './recordShapes';
import type { GachaRecord, GachaRow, UnifiedCharRecord, UnifiedWeaponRecord, WeaponRecord, WeaponRow } from './types';

type Table = typeof GACHA_TABLE | typeof WEAPON_TABLE;

// The record, the row and the unified record a table's description describes: each field and
// column of the type that what it holds gives.
interface RecordValue { key: string; seq: string; text: string; integer: number; flag: boolean; pullTime: string; fetchTime: number }
interface RowValue { key: string; seq: string; text: string; integer: number; flag: number; pullTime: string; fetchTime: number; kind: string }
type DescribedRecord<T extends Table> = {
  [C in T['columns'][number] as C[1]]: C[3] extends keyof RecordValue ? RecordValue[C[3]] : T['category'];
};
type DescribedRow<T extends Table> = { [C in T['columns'][number] as C[0]]: RowValue[C[3]] };
// The unified view: the record's fields and the item name; the other kind's own fields are absent.
type DescribedUnified<T extends Table, Other extends Table> = {
  [K in keyof (DescribedRecord<T> & { itemName: string })]: (DescribedRecord<T> & { itemName: string })[K];
} & { [K in Exclude<keyof DescribedRecord<Other>, keyof DescribedRecord<T>>]?: undefined };
type Flat<T> = { [K in keyof T]: T[K] };

describe('the record types written out in types.ts', () => {
  // Types are gone at run time: these hold only in the type check, which fails on a field added,
  // left out, renamed or typed otherwise on either side.
  it('are the records, rows and unified records the tables describe', () => {
    expectTypeOf<GachaRecord>().toEqualTypeOf<DescribedRecord<typeof GACHA_TABLE>>();
    expectTypeOf<WeaponRecord>().toEqualTypeOf<DescribedRecord<typeof WEAPON_TABLE>>();
    expectTypeOf<GachaRow>().toEqualTypeOf<DescribedRow<typeof GACHA_TABLE>>();
    expectTypeOf<WeaponRow>().toEqualTypeOf<DescribedRow<typeof WEAPON_TABLE>>();
    expectTypeOf<Flat<UnifiedCharRecord>>().toEqualTypeOf<Flat<DescribedUnified<typeof GACHA_TABLE, typeof WEAPON_TABLE>>>();
    expectTypeOf<Flat<UnifiedWeaponRecord>>().toEqualTypeOf<Flat<DescribedUnified<typeof WEAPON_TABLE, typeof GACHA_TABLE>>>();
  });
});

describe('the unified view written out in recordShapes.ts', () => {
  // One literal per record keeps every record of one hidden class; these hold the literals, of
  // both roads, to the tables.
  const TABLES = [
    { table: GACHA_TABLE, other: WEAPON_TABLE, name: 'charName', fromRecord: charRecordToUnified, fromRow: gachaRowToRecord, fromColumns: gachaColumnsToUnified },
    { table: WEAPON_TABLE, other: GACHA_TABLE, name: 'weaponName', fromRecord: weaponRecordToUnified, fromRow: weaponRowToRecord, fromColumns: weaponColumnsToUnified },
  ] as const;

  it.each(TABLES)('of $table.table holds every field of its record in the view\'s order, each from its own column', ({ table, other, name, fromRecord, fromRow, fromColumns }) => {
    // A row whose every column holds a value of its own.
    const row: Record<string, unknown> = {};
    table.columns.forEach(([column, , , content], i) => {
      row[column] = { key: `${column}-${i}`, seq: String(i), text: `${column}-${i}`, pullTime: String(1_700_000_000 + i), integer: i, fetchTime: 1_700_000_000_000 + i, flag: i % 2, kind: table.category }[content];
    });
    // The record's first four fields, then those both kinds have, then the kind's own, then the item name.
    const fields = table.columns.map(([, field]) => field as string);
    const shared = (field: string) => other.columns.some(([, f]) => f === field);
    const lead = ['uid', 'recordUid', 'fetchedAt', 'category'];
    const order = [...lead, ...fields.filter((f) => !lead.includes(f) && shared(f)), ...fields.filter((f) => !shared(f))];
    const value = (field: string) => {
      const [column, , , content] = table.columns.find(([, f]) => f === field)!;
      return content === 'flag' ? row[column] === 1 : content === 'seq' || content === 'pullTime' ? String(row[column]) : row[column];
    };
    const expected = Object.fromEntries([...order.map((f) => [f, value(f)]), ['itemName', value(name)]]);

    const viaRecord = fromRecord(fromRow(row as never) as never);
    const columns = Object.keys(row);
    const answer = JSON.stringify({ rows: 1, columns, data: columns.map((c) => ({ values: [row[c]] })) });
    const [viaColumns] = fromColumns(readCompact(answer));
    for (const unified of [viaRecord, viaColumns]) {
      expect(Object.keys(unified)).toEqual(Object.keys(expected));
      expect(unified).toEqual(expected);
    }
  });
});

describe('seqNumber', () => {
  it.each([
    ['12', 12],
    [' 12 ', 12],
    [12, 12],
    ['1e3', 1000],
    ['', Number.NaN],
    ['  ', Number.NaN],
    ['x', Number.NaN],
    ['Infinity', Number.NaN],
    [Number.POSITIVE_INFINITY, Number.NaN],
    [true, Number.NaN],
    [null, Number.NaN],
    [undefined, Number.NaN],
  ])('reads %j as %d', (seqId, n) => {
    expect(seqNumber(seqId)).toBe(n);
  });
});
