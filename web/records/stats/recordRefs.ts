// Figures that cross from the statistics worker to the page name their records by position: the
// worker and the page decode the same answers into records in the same order, so a position
// finds the page's own record, and no record is copied across.

/** Position of each record in the list both sides share. */
export type RecordPositions = Map<object, number>;

const ONE = '$record';
const MANY = '$records';
const BARE = '$bare';

function isPlainObject(value: object): boolean {
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

// The positions of a list made only of records, else null; each record is looked up once. A
// long list travels as one block of numbers; a short one (a claim's ten) is cheaper plain.
function positionsOf(list: readonly unknown[], positions: RecordPositions): Int32Array | number[] | null {
  const at = list.length >= 64 ? new Int32Array(list.length) : new Array<number>(list.length);
  for (let i = 0; i < list.length; i++) {
    const v = list[i];
    const p = v !== null && typeof v === 'object' ? positions.get(v) : undefined;
    if (p === undefined) return null;
    at[i] = p;
  }
  return at;
}

/** A copy of the value that can be posted: records as positions, lists of records as one typed list. */
export function encodeRecordRefs(value: unknown, positions: RecordPositions): unknown {
  if (value === null || typeof value !== 'object') return value;
  const at = positions.get(value);
  if (at !== undefined) return { [ONE]: at };
  if (Array.isArray(value)) {
    const at = value.length > 0 ? positionsOf(value, positions) : null;
    if (at) return { [MANY]: at };
    return value.map((v) => encodeRecordRefs(v, positions));
  }
  if (!isPlainObject(value)) return value;
  const out: Record<string, unknown> = {};
  for (const [key, v] of Object.entries(value)) out[key] = encodeRecordRefs(v, positions);
  // Maps keyed by names from outside (pool names) have no prototype; posting would give them one.
  return Object.getPrototypeOf(value) === null ? { [BARE]: out } : out;
}

/** The value encodeRecordRefs made, with the page's own records in place of the positions. */
export function decodeRecordRefs<T>(value: unknown, records: readonly object[]): T {
  return decode(value, records) as T;
}

function decode(value: unknown, records: readonly object[]): unknown {
  if (value === null || typeof value !== 'object') return value;
  if (Array.isArray(value)) return value.map((v) => decode(v, records));
  if (!isPlainObject(value)) return value;
  const v = value as Record<string, unknown>;
  if (ONE in v) return records[v[ONE] as number];
  if (MANY in v) return Array.from(v[MANY] as ArrayLike<number>, (i) => records[i]);
  const bare = BARE in v;
  const source = (bare ? v[BARE] : v) as Record<string, unknown>;
  const out: Record<string, unknown> = bare ? Object.create(null) : {};
  for (const key of Object.keys(source)) {
    // Defined, not assigned: a key such as "__proto__" stays a key.
    Object.defineProperty(out, key, { value: decode(source[key], records), enumerable: true, writable: true, configurable: true });
  }
  return out;
}
