// What a pull record must hold before it may be stored, whichever road it came by (the operator,
// a backup file, a CSV table). A record that fails is refused whole and never reaches the tables:
// SQLite would take most wrong types without complaint and keep them for good.
import { parseTimeValue } from './dates';
import { columnValue } from './fileValues';
import { tableOf, type ColumnContent } from './recordShapes';
import type { RecordCategory } from './types';

export type RecordProblemKind = 'missing' | 'type';

/** The first field of a record that is absent or of the wrong type. */
export interface RecordProblem {
  field: string;
  problem: RecordProblemKind;
}

type Check = (value: unknown) => boolean;

const isText: Check = (v) => typeof v === 'string';
const isKey: Check = (v) => typeof v === 'string' && v !== '';
const isInteger: Check = (v) => typeof v === 'number' && Number.isSafeInteger(v);
const isSeqId: Check = (v) => isKey(v) || isInteger(v);
const isFlag: Check = (v) => v === undefined || v === null || typeof v === 'boolean';
// A number obeys the rule of its text, and only a safe integer has a text that is certain to be
// the number written (no fraction, no rounding past 2^53, no exponent).
const isTimeText = (v: unknown) => typeof v === 'string' && parseTimeValue(v) !== null;
// The pull time is kept as text: one the date functions read, or a number whose text they read.
const isPullTime: Check = (v) => isTimeText(v) || (typeof v === 'number' && Number.isSafeInteger(v) && isTimeText(String(v)));
// The fetch time goes in an integer column: a safe integer, or the text of one.
const isFetchTime: Check = (v) => isInteger(v) || (typeof v === 'string' && columnValue('integer', v) !== null);

// The category is the table's own, whatever the record says: it is not checked.
const CHECK_OF: Record<Exclude<ColumnContent, 'kind'>, Check> = {
  key: isKey,
  seq: isSeqId,
  text: isText,
  integer: isInteger,
  flag: isFlag,
  pullTime: isPullTime,
  fetchTime: isFetchTime,
};

// The fields both kinds share go first, in the order a refusal has always named the first of
// several; the kind's own follow in its table's order.
const CHECKED_FIRST: readonly string[] = ['uid', 'recordUid', 'seqId', 'poolId', 'poolName', 'rarity', 'gachaTs', 'fetchedAt', 'isNew'];

function checksOf(category: RecordCategory): [string, Check][] {
  const checks: [string, Check][] = [];
  for (const [, field, , content] of tableOf(category).columns) if (content !== 'kind') checks.push([field, CHECK_OF[content]]);
  const rank = (field: string) => (CHECKED_FIRST.includes(field) ? CHECKED_FIRST.indexOf(field) : CHECKED_FIRST.length);
  // A stable sort: the kind's own fields keep the table's order.
  return checks.sort(([a], [b]) => rank(a) - rank(b));
}

const FIELDS: Record<RecordCategory, [string, Check][]> = {
  character: checksOf('character'),
  weapon: checksOf('weapon'),
};

const absent = (v: unknown) => v === undefined || v === null || (typeof v === 'number' && Number.isNaN(v));

/** Null when the record may be stored; otherwise its first missing or wrongly typed field. */
export function recordProblem(category: RecordCategory, record: unknown): RecordProblem | null {
  if (typeof record !== 'object' || record === null || Array.isArray(record)) return { field: 'uid', problem: 'missing' };
  const r = record as Record<string, unknown>;
  for (const [field, check] of FIELDS[category]) {
    const value = r[field];
    if (check(value)) continue;
    return { field, problem: absent(value) ? 'missing' : 'type' };
  }
  return null;
}
