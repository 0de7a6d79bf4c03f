// The values of an imported backup as the tables' columns take them. Another tool may write a
// number as text or a flag as 0/1: what a column takes without loss is stored as the column's
// type; whatever would lose something stays as it came, and the entry check refuses it.
import { tableOf, type ColumnContent } from './recordShapes';
import type { RecordCategory } from './types';

/** A key (text that is not empty), text, an integer, or a flag (stored as 1/0). */
export type FileColumn = 'key' | 'text' | 'integer' | 'flag';

// Only plain digits read as an integer without doubt: " 6", "+6", "6.0" and "1e3" are left alone.
const INTEGER_TEXT = /^-?\d+$/;

/** The value as the column takes it without loss, or null when it cannot. */
export function columnValue(column: FileColumn, value: unknown): { value: unknown } | null {
  switch (column) {
    case 'key':
      if (typeof value === 'string') return value === '' ? null : { value };
      // A key must match the same key elsewhere: only an integer's text is certain to.
      return typeof value === 'number' && Number.isSafeInteger(value) ? { value: String(value) } : null;
    case 'text':
      if (typeof value === 'string') return { value };
      return typeof value === 'number' && Number.isFinite(value) ? { value: String(value) } : null;
    case 'integer':
      if (typeof value === 'number') return Number.isSafeInteger(value) ? { value } : null;
      if (typeof value === 'boolean') return { value: value ? 1 : 0 };
      if (typeof value === 'string' && INTEGER_TEXT.test(value)) {
        const n = Number(value);
        return Number.isSafeInteger(n) ? { value: n + 0 } : null; // + 0: "-0" is 0
      }
      return null;
    case 'flag':
      // An absent flag is stored as 0, as it always was.
      if (value === undefined || value === null || typeof value === 'boolean') return { value };
      if (value === 0 || value === '0') return { value: false };
      if (value === 1 || value === '1') return { value: true };
      return null;
  }
}

// How a record field's value is taken, by what its column holds. The two times are taken after
// the check (recordFileTimes), which reads each by a rule of its own; the category is the table's.
const FILE_COLUMN_OF: Record<ColumnContent, FileColumn | null> = {
  key: 'key',
  seq: 'key',
  text: 'text',
  integer: 'integer',
  flag: 'flag',
  pullTime: null,
  fetchTime: null,
  kind: null,
};

function recordColumns(category: RecordCategory): [string, FileColumn][] {
  return tableOf(category).columns.flatMap(([, field, , content]): [string, FileColumn][] => {
    const column = FILE_COLUMN_OF[content];
    return column ? [[field, column]] : [];
  });
}

const RECORD_COLUMNS: Record<RecordCategory, [string, FileColumn][]> = {
  character: recordColumns('character'),
  weapon: recordColumns('weapon'),
};

const ACCOUNT_COLUMNS: [string, FileColumn][] = [
  ['uid', 'key'],
  ['channelName', 'text'],
  ['addedAt', 'integer'],
];

// Optional in an account: absent stays absent.
const ACCOUNT_OPTIONAL: [string, FileColumn][] = [
  ['hgUid', 'key'],
  ['provider', 'text'],
];

const isEntry = (entry: unknown): entry is Record<string, unknown> => typeof entry === 'object' && entry !== null && !Array.isArray(entry);

function taken(entry: Record<string, unknown>, columns: [string, FileColumn][], optional = false): Record<string, unknown> {
  const out = { ...entry };
  for (const [field, column] of columns) {
    if (optional && (out[field] === undefined || out[field] === null || out[field] === '')) continue;
    const took = columnValue(column, out[field]);
    if (took) out[field] = took.value;
  }
  return out;
}

/** A backup's record with its values as the columns take them; anything else as it came. */
export function recordFileValues(category: RecordCategory, entry: unknown): unknown {
  return isEntry(entry) ? taken(entry, RECORD_COLUMNS[category]) : entry;
}

/**
 * The pull time and fetch time of a record that passed the check: a number time is stored as its
 * text in the text column, an integer's text as the integer in the integer column.
 */
export function recordFileTimes<T extends { gachaTs: unknown; fetchedAt: unknown }>(record: T): T {
  const gachaTs = typeof record.gachaTs === 'number' ? String(record.gachaTs) : record.gachaTs;
  const fetchedAt = typeof record.fetchedAt === 'string' ? (columnValue('integer', record.fetchedAt)?.value ?? record.fetchedAt) : record.fetchedAt;
  return gachaTs === record.gachaTs && fetchedAt === record.fetchedAt ? record : { ...record, gachaTs, fetchedAt };
}

/** A backup's account with its values as the columns take them; anything else as it came. */
export function accountFileValues(entry: unknown): unknown {
  return isEntry(entry) ? taken(taken(entry, ACCOUNT_COLUMNS), ACCOUNT_OPTIONAL, true) : entry;
}
