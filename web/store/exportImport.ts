// The JSON backup and the CSV table: building the export content, and parsing and merging an
// import. Imports only add; a file is read and checked whole before anything is written.
import { getAccounts, saveAccounts } from './accounts';
import { selectRecordUids } from './db';
import { notifyStorageChange } from './events';
import {
  generateCharRecordUid,
  generateWeaponRecordUid,
  getGachaRecords,
  getWeaponRecords,
  saveGachaRecords,
  saveWeaponRecords,
  sortRecordsNewestFirst,
} from './records';
import type {
  CsvImportResult,
  ExportData,
  GachaRecord,
  GameAccount,
  ImportDataResult,
  WeaponRecord,
} from './types';

const CSV_HEADER = [
  'recordUid', 'uid', 'category', 'poolId', 'poolName', 'itemId', 'itemName', 'itemType', 'rarity', 'isNew',
  'isFree', 'gachaTs', 'seqId', 'fetchedAt',
] as const;

export async function exportData(): Promise<ExportData> {
  const [accounts, records, weaponRecords] = await Promise.all([getAccounts(), getGachaRecords(), getWeaponRecords()]);
  return { schemaVersion: 2, exportedAt: Date.now(), accounts, records, weaponRecords };
}

/** The backup file's content: the export as JSON indented by 2 spaces. */
export async function exportBackupText(): Promise<string> {
  return JSON.stringify(await exportData(), null, 2);
}

/** The CSV file's content: every account's records after a byte-order mark. */
export async function exportCsvFileText(): Promise<string> {
  // The byte-order mark lets spreadsheet programs read the file as UTF-8.
  return '\uFEFF' + (await exportAllRecordsToCSV());
}

// Checking a file's entries

type Entry = Record<string, unknown>;

const isMissing = (v: unknown) => v === null || v === undefined || Number.isNaN(v);
const isKeyText = (v: unknown) => typeof v === 'string' && v !== '';

const ACCOUNT_FIELDS = ['channelName', 'addedAt'];
const CHAR_FIELDS = ['poolId', 'poolName', 'charId', 'charName', 'rarity', 'gachaTs', 'fetchedAt'];
const WEAPON_FIELDS = ['poolId', 'poolName', 'weaponId', 'weaponName', 'weaponType', 'rarity', 'gachaTs', 'fetchedAt'];

/** The first field the entry lacks, or null. Keys must be non-empty texts. */
function lackingField(entry: unknown, keys: readonly string[], fields: readonly string[]): string | null {
  if (typeof entry !== 'object' || entry === null) return keys[0];
  const e = entry as Entry;
  for (const key of keys) {
    const v = e[key];
    if (!(isKeyText(v) || (key === 'seqId' && typeof v === 'number' && Number.isFinite(v)))) return key;
  }
  return fields.find((f) => isMissing(e[f])) ?? null;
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

function checked<T>(list: unknown[], label: string, keys: readonly string[], fields: readonly string[], errors: string[]): T[] {
  const good: T[] = [];
  list.forEach((entry, i) => {
    const lacking = lackingField(entry, keys, fields);
    if (lacking) errors.push(`第 ${i + 1} ${label}缺少 ${lacking}`);
    else good.push(entry as T);
  });
  return good;
}

const isSet = (v: unknown) => v !== undefined && v !== null && v !== false;

/** Merges a parsed backup: accounts by key, records by record uid; stored entries win. */
export async function importData(data: ExportData): Promise<ImportDataResult> {
  const source = (typeof data === 'object' && data !== null ? data : {}) as Partial<Record<keyof ExportData, unknown>>;
  if (!Array.isArray(source.accounts)) throw new Error('导入数据缺少 accounts 列表');
  if (!Array.isArray(source.records)) throw new Error('导入数据缺少 records 列表');
  const withWeapons = isSet(source.weaponRecords);
  if (withWeapons && !Array.isArray(source.weaponRecords)) throw new Error('导入数据的 weaponRecords 不是列表');

  const errors: string[] = [];
  const accounts = checked<GameAccount>(source.accounts, '个账号', ['uid'], ACCOUNT_FIELDS, errors);
  const records = checked<GachaRecord>(source.records, '条角色记录', ['uid', 'recordUid', 'seqId'], CHAR_FIELDS, errors);
  const weapons = withWeapons
    ? checked<WeaponRecord>(source.weaponRecords as unknown[], '条武器记录', ['uid', 'recordUid', 'seqId'], WEAPON_FIELDS, errors)
    : [];

  const storedAccounts = await getAccounts();
  await saveAccounts(newEntries(accounts, (a) => a.uid, storedAccounts.map((a) => a.uid)));
  const storedChars = await selectRecordUids('gacha_records');
  const charRecords = await saveGachaRecords(
    newEntries(records, (r) => r.recordUid, storedChars).map((r) => ({ ...r, category: 'character' as const })),
  );
  let weaponRecords = 0;
  if (withWeapons) {
    const storedWeapons = await selectRecordUids('weapon_records');
    weaponRecords = await saveWeaponRecords(
      newEntries(weapons, (r) => r.recordUid, storedWeapons).map((r) => ({ ...r, category: 'weapon' as const })),
    );
  }
  notifyStorageChange({ keys: ['accounts', 'gachaRecords', 'weaponRecords'], reason: 'importData' });
  return { accounts: accounts.length, charRecords, weaponRecords, errors };
}

// CSV

/** A cell's text: bare, or inside double quotes (doubled inside) when it holds , " LF or CR. */
export function escapeCsvCell(value: unknown): string {
  let text: string;
  if (value === null || value === undefined) text = '';
  else if (typeof value === 'string') text = value;
  else if (typeof value === 'number' || typeof value === 'boolean' || typeof value === 'bigint') text = String(value);
  else if (value instanceof Date) text = value.toISOString();
  else text = JSON.stringify(value);
  return /[",\n\r]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export function unquoteCsvCell(cell: string): string {
  const trimmed = cell.trim();
  if (trimmed.length >= 2 && trimmed.startsWith('"') && trimmed.endsWith('"')) {
    return trimmed.slice(1, -1).replace(/""/g, '"');
  }
  return trimmed;
}

export function parseCsvLine(line: string): string[] {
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

function csvRow(record: GachaRecord | WeaponRecord): unknown[] {
  const isChar = record.category === 'character';
  const c = record as GachaRecord;
  const w = record as WeaponRecord;
  return [
    record.recordUid,
    record.uid,
    isChar ? 'character' : 'weapon',
    record.poolId,
    record.poolName,
    isChar ? c.charId : w.weaponId,
    isChar ? c.charName : w.weaponName,
    isChar ? '' : w.weaponType,
    record.rarity,
    record.isNew ? 1 : 0,
    isChar && c.isFree ? 1 : 0,
    record.gachaTs,
    record.seqId,
    record.fetchedAt,
  ];
}

/** The CSV text of the account's records, or of every account's without a key. */
export async function exportAllRecordsToCSV(uid?: string): Promise<string> {
  const [chars, weapons] = await Promise.all([getGachaRecords(uid), getWeaponRecords(uid)]);
  const rows = sortRecordsNewestFirst<GachaRecord | WeaponRecord>([...chars, ...weapons]);
  const lines = [CSV_HEADER.join(','), ...rows.map((r) => csvRow(r).map(escapeCsvCell).join(','))];
  return lines.join('\n');
}

type CsvColumns = 'unified' | 'character' | 'weapon';

function columnSet(names: Set<string>): CsvColumns | null {
  if (names.has('itemId') && names.has('itemName') && names.has('category')) return 'unified';
  if (names.has('charId') && names.has('charName')) return 'character';
  if (names.has('weaponId') && names.has('weaponName')) return 'weapon';
  return null;
}

/** Parses a CSV table and stores the records that are new by record uid. */
export async function importRecordsFromCSV(text: string): Promise<CsvImportResult> {
  const lines = text.split(/\r?\n/).filter((line) => line.trim() !== '');
  if (lines.length < 2) return { charRecords: 0, weaponRecords: 0, errors: ['CSV 文件为空或格式错误'] };
  const header = parseCsvLine(lines[0]);
  const column = new Map<string, number>();
  header.forEach((name, i) => column.set(name, i)); // a repeated name maps to its later column
  const set = columnSet(new Set(header));
  if (!set) return { charRecords: 0, weaponRecords: 0, errors: ['无法识别的 CSV 格式，请使用本软件导出的 CSV 文件'] };

  const errors: string[] = [];
  const chars: GachaRecord[] = [];
  const weapons: WeaponRecord[] = [];
  for (let i = 1; i < lines.length; i++) {
    const lineNo = i + 1;
    try {
      const cells = parseCsvLine(lines[i]);
      if (cells.length < header.length) {
        errors.push(`第 ${lineNo} 行列数不足`);
        continue;
      }
      const str = (name: string) => {
        const at = column.get(name);
        return at === undefined ? '' : cells[at];
      };
      const num = (name: string) => {
        const n = Number.parseInt(str(name), 10);
        return Number.isNaN(n) ? 0 : n;
      };
      const flag = (name: string) => str(name) === '1' || str(name).toLowerCase() === 'true';
      const base = {
        uid: str('uid'),
        poolId: str('poolId'),
        poolName: str('poolName'),
        rarity: num('rarity'),
        isNew: flag('isNew'),
        gachaTs: str('gachaTs'),
        seqId: str('seqId'),
        fetchedAt: num('fetchedAt'),
      };
      let record: GachaRecord | WeaponRecord;
      const kind = set === 'unified' ? str('category') : set;
      if (kind === 'character') {
        const [id, name] = set === 'unified' ? ['itemId', 'itemName'] : ['charId', 'charName'];
        record = { ...base, recordUid: '', category: 'character', charId: str(id), charName: str(name), isFree: flag('isFree') };
      } else if (kind === 'weapon') {
        const [id, name, type] = set === 'unified' ? ['itemId', 'itemName', 'itemType'] : ['weaponId', 'weaponName', 'weaponType'];
        record = { ...base, recordUid: '', category: 'weapon', weaponId: str(id), weaponName: str(name), weaponType: str(type) };
      } else {
        continue;
      }
      // A table without the column gets the record uids the store would give these pulls.
      if (column.has('recordUid')) record.recordUid = str('recordUid');
      else if (record.uid && record.seqId) {
        record.recordUid = record.category === 'character' ? generateCharRecordUid(record.uid, record) : generateWeaponRecordUid(record.uid, record);
      }
      const lacking = (['uid', 'recordUid', 'seqId'] as const).find((f) => record[f] === '');
      if (lacking) {
        errors.push(`第 ${lineNo} 行缺少 ${lacking}`);
        continue;
      }
      if (record.category === 'character') chars.push(record);
      else weapons.push(record);
    } catch {
      errors.push(`第 ${lineNo} 行解析失败`);
    }
  }

  let charRecords = 0;
  let weaponRecords = 0;
  if (chars.length > 0) {
    const fresh = newEntries(chars, (r) => r.recordUid, await selectRecordUids('gacha_records'));
    if (fresh.length > 0) charRecords = await saveGachaRecords(fresh);
  }
  if (weapons.length > 0) {
    const fresh = newEntries(weapons, (r) => r.recordUid, await selectRecordUids('weapon_records'));
    if (fresh.length > 0) weaponRecords = await saveWeaponRecords(fresh);
  }
  notifyStorageChange({ keys: ['gachaRecords', 'weaponRecords'], reason: 'importCSV' });
  return { charRecords, weaponRecords, errors };
}
