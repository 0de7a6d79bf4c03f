// The JSON backup and the CSV table: building the export content, and parsing and merging an
// import. Imports only add; a file is read and checked whole before anything is written, and
// what passes is written in one transaction (so in no particular order: nothing of it can stay
// half-written for a later import to build on).
import { accountToRow, getAccounts } from './accounts';
import type { SqlTable } from '../host/sql';
import { insertAllOrNothing, makeRecordUid, recordColumnPages, selectRecordUids, type RecordTable } from './db';
import { notifyStorageChange } from './events';
import { csvHeaderOf, writtenCsv } from './csvExport';
import { Utf8Writer, writtenStaged, writtenText } from './fileBytes';
import { accountFileValues, recordFileTimes, recordFileValues } from './fileValues';
import { recordProblem, type RecordProblem } from './recordCheck';
import { nextTask, stopIfAborted } from './turns';
import { gachaAnswerToRecords, gachaRecordToRow, tableOf, weaponAnswerToRecords, weaponRecordToRow, type ColumnContent } from './recordShapes';
import type {
  CsvImportResult,
  ExportData,
  GachaRecord,
  GameAccount,
  ImportDataResult,
  ImportRefusal,
  RecordCategory,
  WeaponRecord,
} from './types';

/**
 * Where an export goes: `written` makes it (a text, say, or a file staged in the host) of what is
 * written after `head`; an abort stops it between pages.
 */
export interface ExportTarget<T> {
  written: (write: (out: Utf8Writer) => Promise<void>) => Promise<T>;
  head?: string;
  signal?: AbortSignal;
}

// The export files are built while the rows are read a page at a time, in small pieces that become
// UTF-8 bytes at once (fileBytes.ts): neither the rows nor the text are ever held whole in the
// page, and the bytes leave for the host in parts as they are made. The CSV table is made in
// csvExport.ts.

// The backup's record lists: every record of a table, in the database's order.
const RECORD_LISTS = [
  { name: 'records', table: 'gacha_records', records: gachaAnswerToRecords },
  { name: 'weaponRecords', table: 'weapon_records', records: weaponAnswerToRecords },
] as const satisfies readonly { name: keyof ExportData; table: RecordTable; records: (answer: SqlTable, out: never[], from: number, to: number) => unknown[] }[];

// Records per piece of the backup's text.
const RECORDS_PER_PIECE = 128;

// JSON.stringify({ [LIST]: items }, null, 2) puts the items between these, each indented as an
// element of a list member of the backup object.
const LIST = 'list';
const LIST_HEAD = `{\n  "${LIST}": [\n`;
const LIST_TAIL = '\n  ]\n}';

// A list member of the backup, piece by piece, exactly as JSON.stringify of the whole object with
// an indent of 2 writes it.
async function writeJsonList(out: Utf8Writer, { name, table, records }: (typeof RECORD_LISTS)[number], signal?: AbortSignal) {
  out.text(`,\n  ${JSON.stringify(name)}: [`);
  let empty = true;
  for await (const { table: answer } of recordColumnPages(table)) {
    stopIfAborted(signal);
    for (let i = 0; i < answer.rows; i += RECORDS_PER_PIECE) {
      // The file goes no faster than the host takes it in.
      if (i % 1024 === 0) await out.ready();
      const text = JSON.stringify({ [LIST]: records(answer, [], i, Math.min(answer.rows, i + RECORDS_PER_PIECE)) }, null, 2);
      out.text(empty ? '\n' : ',\n');
      out.text(text.slice(LIST_HEAD.length, text.length - LIST_TAIL.length));
      empty = false;
    }
  }
  out.text(empty ? ']' : '\n  ]');
}

async function backupHead() {
  const accounts = await getAccounts();
  return { schemaVersion: 2 as const, exportedAt: Date.now(), accounts };
}

/**
 * The backup: every account (as getAccounts gives them) and every record of every account, in the
 * database's order, read a page at a time. Given a target, it is written there as JSON indented by
 * 2 spaces, UTF-8, as it is read (the backup file), and the target's result is answered.
 */
export function exportData(): Promise<ExportData>;
export function exportData<T>(target: ExportTarget<T>): Promise<T>;
export async function exportData<T>(target?: ExportTarget<T>): Promise<ExportData | T> {
  if (!target) {
    const head = await backupHead();
    const records: GachaRecord[] = [];
    const weaponRecords: WeaponRecord[] = [];
    for await (const { table } of recordColumnPages('gacha_records')) gachaAnswerToRecords(table, records);
    for await (const { table } of recordColumnPages('weapon_records')) weaponAnswerToRecords(table, weaponRecords);
    return { ...head, records, weaponRecords };
  }
  const { written, head = '', signal } = target;
  return written(async (out) => {
    out.text(head);
    const text = JSON.stringify(await backupHead(), null, 2);
    out.text(text.slice(0, text.length - '\n}'.length));
    for (const list of RECORD_LISTS) await writeJsonList(out, list, signal);
    out.text('\n}');
  });
}

/**
 * The backup file: exportData as JSON, staged in the host as it is made (web/host/fs.ts); answers
 * the staged file's name. An abort stops it between pages.
 */
export function stageBackupFile(signal?: AbortSignal): Promise<string> {
  return exportData({ written: (write) => writtenStaged(write, BACKUP_PART_BYTES), signal });
}

// Each part costs some tens of milliseconds of its own: the backup, three times the table's size,
// goes in larger parts, its memory still well inside three times the file's size.
const BACKUP_PART_BYTES = 8 << 20;

// The table is a third of the backup's size: its parts are smaller, for less memory at little cost
// in time.
const CSV_PART_BYTES = 1 << 20;

/** The CSV file: every account's records after a byte-order mark, UTF-8, staged as the backup is. */
export function stageCsvFile(signal?: AbortSignal): Promise<string> {
  // The byte-order mark lets spreadsheet programs read the file as UTF-8.
  return exportAllRecordsToCSV(undefined, { written: (write) => writtenStaged(write, CSV_PART_BYTES), head: '\uFEFF', signal });
}

// Checking a file's entries

/** How many refusal reasons an import result keeps; the rest are only counted. */
export const IMPORT_REASONS_KEPT = 5;

// Refusals as they are found: all counted, the first few kept; and the entries that passed.
class Refusals {
  refused = 0;
  accepted = 0;
  reasons: ImportRefusal[] = [];
  add(refusal: ImportRefusal): void {
    this.refused++;
    if (this.reasons.length < IMPORT_REASONS_KEPT) this.reasons.push(refusal);
  }
  get counts() {
    return { refused: this.refused, accepted: this.accepted, reasons: this.reasons };
  }
}

// A long file is checked in slices with a pause between, so the page keeps answering.
const CHECK_SLICE = 5000;

const absent = (v: unknown) => v === undefined || v === null;
const isOptionalText = (v: unknown) => absent(v) || typeof v === 'string';

/** The first field of a file's account entry that the accounts table cannot take as it is. */
function accountProblem(entry: unknown): RecordProblem | null {
  if (typeof entry !== 'object' || entry === null || Array.isArray(entry)) return { field: 'uid', problem: 'missing' };
  const e = entry as Record<string, unknown>;
  const checks: [string, boolean][] = [
    ['uid', typeof e.uid === 'string' && e.uid !== ''],
    ['channelName', typeof e.channelName === 'string'],
    ['addedAt', typeof e.addedAt === 'number' && Number.isSafeInteger(e.addedAt)],
    ['roles', absent(e.roles) || (Array.isArray(e.roles) && e.roles.every((r) => typeof r === 'object' && r !== null && !Array.isArray(r)))],
    ['hgUid', isOptionalText(e.hgUid)],
    ['provider', isOptionalText(e.provider)],
  ];
  const failed = checks.find(([, ok]) => !ok);
  if (!failed) return null;
  const field = failed[0];
  return { field, problem: absent(e[field]) || e[field] === '' ? 'missing' : 'type' };
}

// A file's entry: an empty key or time reads to the user as a missing one.
function entryProblem(category: RecordCategory, entry: unknown): RecordProblem | null {
  const problem = recordProblem(category, entry);
  if (problem?.problem === 'type' && (entry as Record<string, unknown>)[problem.field] === '') return { ...problem, problem: 'missing' };
  return problem;
}

// Entries that are not stored yet (by key), each once; the others of the file are skipped.
function newEntries<T>(candidates: T[], keyOf: (e: T) => string, stored: Iterable<string>): T[] {
  const seen = new Set(stored);
  return candidates.filter((e) => {
    const key = keyOf(e);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

// A file's entry as it is stored, or the first field that keeps it out.
type Taken<T> = { entry: T; problem?: undefined } | { problem: RecordProblem };

function takeAccount(e: unknown): Taken<GameAccount> {
  const values = accountFileValues(e);
  const problem = accountProblem(values);
  return problem ? { problem } : { entry: values as GameAccount };
}

function takeRecord<T extends GachaRecord | WeaponRecord>(category: RecordCategory) {
  return (e: unknown): Taken<T> => {
    const values = recordFileValues(category, e);
    const problem = entryProblem(category, values);
    return problem ? { problem } : { entry: recordFileTimes(values as T) };
  };
}

async function checked<T>(list: unknown[], entry: ImportRefusal['entry'], take: (e: unknown) => Taken<T>, refusals: Refusals): Promise<T[]> {
  const good: T[] = [];
  for (let i = 0; i < list.length; i++) {
    if (i > 0 && i % CHECK_SLICE === 0) await nextTask();
    const taken = take(list[i]);
    if (taken.problem) refusals.add({ entry, at: i + 1, ...taken.problem });
    else good.push(taken.entry);
  }
  refusals.accepted += good.length;
  return good;
}

const isSet = (v: unknown) => v !== undefined && v !== null && v !== false;

/**
 * Merges a parsed backup: accounts by key, records by record uid; stored entries win. Every entry
 * is checked first; the valid ones are then written in one transaction, so a store failure
 * writes nothing.
 */
export async function importData(data: ExportData): Promise<ImportDataResult> {
  const source = (typeof data === 'object' && data !== null ? data : {}) as Partial<Record<keyof ExportData, unknown>>;
  if (!Array.isArray(source.accounts)) throw new Error('导入数据缺少 accounts 列表');
  if (!Array.isArray(source.records)) throw new Error('导入数据缺少 records 列表');
  const withWeapons = isSet(source.weaponRecords);
  if (withWeapons && !Array.isArray(source.weaponRecords)) throw new Error('导入数据的 weaponRecords 不是列表');

  const refusals = new Refusals();
  const accounts = await checked(source.accounts, 'account', takeAccount, refusals);
  const records = await checked(source.records, 'character', takeRecord<GachaRecord>('character'), refusals);
  const weapons = withWeapons ? await checked(source.weaponRecords as unknown[], 'weapon', takeRecord<WeaponRecord>('weapon'), refusals) : [];

  const [storedAccounts, storedChars, storedWeapons] = await Promise.all([
    getAccounts(),
    selectRecordUids('gacha_records'),
    withWeapons ? selectRecordUids('weapon_records') : Promise.resolve([]),
  ]);
  const stored = await insertAllOrNothing({
    accounts: newEntries(accounts, (a) => a.uid, storedAccounts.map((a) => a.uid)).map(accountToRow),
    gacha: newEntries(records, (r) => r.recordUid, storedChars).map(gachaRecordToRow),
    weapons: newEntries(weapons, (r) => r.recordUid, storedWeapons).map(weaponRecordToRow),
  });
  notifyStorageChange({ keys: ['accounts', 'gachaRecords', 'weaponRecords'], reason: 'importData' });
  // The accounts of the file, stored now or known before; a refused entry is counted as refused.
  return { accounts: accounts.length, charRecords: stored.gacha, weaponRecords: stored.weapons, ...refusals.counts };
}

// CSV

export { escapeCsvCell } from './csvExport';

export function unquoteCsvCell(cell: string): string {
  const trimmed = cell.trim();
  if (trimmed.length >= 2 && trimmed.startsWith('"') && trimmed.endsWith('"')) {
    return trimmed.slice(1, -1).replace(/""/g, '"');
  }
  return trimmed;
}

export function parseCsvLine(line: string): string[] {
  // Without a double quote every comma ends a cell: the common line, read at once.
  if (!line.includes('"')) return line.split(',').map((cell) => cell.trim());
  const cells: string[] = [];
  let cell = '';
  let quoted = false;
  for (let i = 0; i < line.length; i++) {
    const ch = line[i];
    if (quoted) {
      if (ch === '"' && line[i + 1] === '"') {
        cell += '"';
        i++;
      } else if (ch === '"') {
        quoted = false;
      } else {
        cell += ch;
      }
    } else if (ch === '"') {
      quoted = true;
    } else if (ch === ',') {
      cells.push(cell);
      cell = '';
    } else {
      cell += ch;
    }
  }
  cells.push(cell);
  return cells.map(unquoteCsvCell);
}

/**
 * The CSV table of the account's records, or of every account's without a key (csvExport.ts); as
 * text, or made by a target.
 */
export function exportAllRecordsToCSV(uid?: string): Promise<string>;
export function exportAllRecordsToCSV<T>(uid: string | undefined, target: ExportTarget<T>): Promise<T>;
export function exportAllRecordsToCSV<T>(uid?: string, target?: ExportTarget<T>): Promise<string | T> {
  if (!target) return writtenCsv(writtenText, '', uid);
  return writtenCsv(target.written, target.head ?? '', uid, target.signal);
}

type CsvColumns = 'unified' | 'character' | 'weapon';

// The fields that name a record's item, by kind.
const ITEM_FIELDS = {
  character: ['charId', 'charName'],
  weapon: ['weaponId', 'weaponName'],
} as const satisfies { character: readonly (keyof GachaRecord)[]; weapon: readonly (keyof WeaponRecord)[] };

// A table of the export's own form heads each field as the export does; one of a single kind
// heads each field by its own name.
const headerOf = (set: CsvColumns, kind: RecordCategory, field: string) => (set === 'unified' ? csvHeaderOf(kind, field) : field);

function columnSet(names: Set<string>): CsvColumns | null {
  const has = (set: CsvColumns, fields: readonly string[]) => fields.every((f) => names.has(headerOf(set, 'character', f) ?? ''));
  // The export's item columns hold either kind's item, its category column tells which.
  if (has('unified', [...ITEM_FIELDS.character, 'category'])) return 'unified';
  if (has('character', ITEM_FIELDS.character)) return 'character';
  if (has('weapon', ITEM_FIELDS.weapon)) return 'weapon';
  return null;
}

// How a cell is read by what its column holds: a key or time cell empty is a missing value; a
// number cell reads its leading base-10 integer, 0 when empty, and a text without one is of the
// wrong type; a flag is "1" or "true" in any case.
type CellReading = 'key' | 'text' | 'number' | 'flag';
const CELL_READING: Record<Exclude<ColumnContent, 'kind'>, CellReading> = {
  key: 'key',
  seq: 'key',
  pullTime: 'key',
  text: 'text',
  integer: 'number',
  fetchTime: 'number',
  flag: 'flag',
};

function readCell(reading: CellReading, cell: string): unknown {
  switch (reading) {
    case 'key':
      return cell || undefined;
    case 'text':
      return cell;
    case 'flag':
      return cell === '1' || cell.toLowerCase() === 'true';
    case 'number': {
      if (cell === '') return 0;
      const n = Number.parseInt(cell, 10);
      return Number.isNaN(n) ? cell : n;
    }
  }
}

const noTable = (error: string): CsvImportResult => ({ charRecords: 0, weaponRecords: 0, errors: [error], refused: 0, accepted: 0, reasons: [] });

/** Parses a CSV table and stores, in one transaction, the records that are new by record uid. */
export async function importRecordsFromCSV(text: string): Promise<CsvImportResult> {
  const lines = text.split(/\r?\n/).filter((line) => line.trim() !== '');
  if (lines.length < 2) return noTable('CSV 文件为空或格式错误');
  const header = parseCsvLine(lines[0]);
  const column = new Map<string, number>();
  header.forEach((name, i) => column.set(name, i)); // a repeated name maps to its later column
  const set = columnSet(new Set(header));
  if (!set) return noTable('无法识别的 CSV 格式，请使用本软件导出的 CSV 文件');

  const refusals = new Refusals();
  const chars: GachaRecord[] = [];
  const weapons: WeaponRecord[] = [];
  // Column positions, looked up once; a missing column reads as empty cells.
  const at = (name: string | undefined) => (name === undefined ? -1 : (column.get(name) ?? -1));
  const unified = set === 'unified';
  const categoryAt = at(headerOf(set, 'character', 'category'));
  // Each kind's record fields with how their cells are read, and where.
  const readingsOf = (kind: RecordCategory) =>
    tableOf(kind).columns.flatMap(([, field, , content]) =>
      content === 'kind' ? [] : [{ field, reading: CELL_READING[content], index: at(headerOf(set, kind, field)) }],
    );
  const fields = { character: readingsOf('character'), weapon: readingsOf('weapon') };
  // A table without the record uid column gets the record uids the store would give these pulls.
  const givesRecordUid = (kind: RecordCategory) => fields[kind].some(({ field, index }) => field === 'recordUid' && index >= 0);
  const recordUidGiven = { character: givesRecordUid('character'), weapon: givesRecordUid('weapon') };
  for (let i = 1; i < lines.length; i++) {
    if (i % CHECK_SLICE === 0) await nextTask();
    const line = i + 1;
    try {
      const cells = parseCsvLine(lines[i]);
      if (cells.length < header.length) {
        refusals.add({ entry: 'line', at: line, field: null, problem: 'cells' });
        continue;
      }
      const str = (index: number) => (index < 0 ? '' : cells[index]);
      const kind = unified ? str(categoryAt) : set;
      if (kind !== 'character' && kind !== 'weapon') {
        refusals.add({ entry: 'line', at: line, field: 'category', problem: 'category' });
        continue;
      }
      const record: Record<string, unknown> = { category: kind };
      for (const { field, reading, index } of fields[kind]) record[field] = readCell(reading, str(index));
      if (!recordUidGiven[kind]) {
        const { uid, seqId } = record as { uid?: string; seqId?: string };
        record.recordUid = uid && seqId ? makeRecordUid(kind, uid, seqId) : undefined;
      }
      const problem = entryProblem(kind, record);
      if (problem) refusals.add({ entry: 'line', at: line, ...problem });
      else if (kind === 'character') chars.push(record as unknown as GachaRecord);
      else weapons.push(record as unknown as WeaponRecord);
      if (!problem) refusals.accepted++;
    } catch {
      refusals.add({ entry: 'line', at: line, field: null, problem: 'parse' });
    }
  }

  const [storedChars, storedWeapons] = await Promise.all([
    chars.length > 0 ? selectRecordUids('gacha_records') : Promise.resolve([]),
    weapons.length > 0 ? selectRecordUids('weapon_records') : Promise.resolve([]),
  ]);
  const stored = await insertAllOrNothing({
    accounts: [],
    gacha: newEntries(chars, (r) => r.recordUid, storedChars).map(gachaRecordToRow),
    weapons: newEntries(weapons, (r) => r.recordUid, storedWeapons).map(weaponRecordToRow),
  });
  notifyStorageChange({ keys: ['gachaRecords', 'weaponRecords'], reason: 'importCSV' });
  return { charRecords: stored.gacha, weaponRecords: stored.weapons, errors: [], ...refusals.counts };
}
