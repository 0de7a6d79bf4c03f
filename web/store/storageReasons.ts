// Why the store could not open, read or write its database, in the user's words. The host passes
// SQLite's own messages through, and the store's errors carry them on, so the reason is read from
// the error text wherever the failure surfaced.
import { errorText } from '../host/core';
import { ownText, type OwnTexts } from '../shell/i18n/ownTexts';
import { FALLBACK_LANGUAGE, i18n } from '../shell/i18n';

export type StorageProblem = 'locked' | 'full' | 'readOnly' | 'damaged' | 'cannotOpen' | 'noFolder' | 'io' | 'unknown';

// Message parts, first match wins: SQLite's texts (sqlite3_errstr and sqlite3_errmsg) and those
// of prepare_db_path. "locking protocol" is a reader kept from the log's read locks by another
// program (SQLite gives up after some seconds of trying). 'unknown' matches no message: it is a
// read that failed without a storage reason (storageStatus.ts).
const PATTERNS: [StorageProblem, RegExp][] = [
  ['full', /database or disk is full|No space left on device|os error 28\b/i],
  ['readOnly', /attempt to write a readonly database|Read-only file system/i],
  ['locked', /database is locked|database table is locked|database schema is locked|locking protocol/i],
  ['damaged', /file is not a database|database disk image is malformed|malformed database schema/i],
  ['io', /disk I\/O error/i],
  ['noFolder', /创建 userdata 目录失败/],
  ['cannotOpen', /unable to open database file|access permission denied|获取 exe 路径失败|无法获取 exe 所在目录|数据库路径编码无效/i],
];

const REASONS = {
  locked: {
    'zh-CN': '数据库正被其他程序锁定',
    'en-US': 'the database is locked by another program',
    'ja-JP': 'データベースが他のプログラムにロックされています',
  },
  full: {
    'zh-CN': '磁盘已满',
    'en-US': 'the disk is full',
    'ja-JP': 'ディスクの空き容量がありません',
  },
  readOnly: {
    'zh-CN': '数据库为只读，无法写入',
    'en-US': 'the database is read-only and cannot be written',
    'ja-JP': 'データベースは読み取り専用のため書き込めません',
  },
  damaged: {
    'zh-CN': '数据库文件已损坏或不是数据库',
    'en-US': 'the database file is damaged or not a database',
    'ja-JP': 'データベースファイルが破損しているか、データベースではありません',
  },
  cannotOpen: {
    'zh-CN': '无法打开数据库文件',
    'en-US': 'the database file cannot be opened',
    'ja-JP': 'データベースファイルを開けません',
  },
  noFolder: {
    'zh-CN': '无法创建数据文件夹',
    'en-US': 'the data folder cannot be created',
    'ja-JP': 'データフォルダを作成できません',
  },
  io: {
    'zh-CN': '读写数据库时发生磁盘错误',
    'en-US': 'a disk error occurred while reading or writing the database',
    'ja-JP': 'データベースの読み書き中にディスクエラーが発生しました',
  },
  unknown: {
    'zh-CN': '读取时发生错误',
    'en-US': 'an error occurred while reading',
    'ja-JP': '読み込み中にエラーが発生しました',
  },
} as const satisfies OwnTexts<StorageProblem>;

/** What kind of storage trouble an error of the store reports; null when it is not one. */
export function storageProblem(err: unknown): StorageProblem | null {
  if (err === undefined || err === null) return null;
  const text = errorText(err);
  return PATTERNS.find(([, pattern]) => pattern.test(text))?.[0] ?? null;
}

/** The text of a storage problem, in a language (default: the window's). */
export function storageProblemText(problem: StorageProblem, language: string = i18n.language ?? FALLBACK_LANGUAGE): string {
  return ownText(REASONS, problem, language);
}

/**
 * A store failure's storage reason in one line, in the window's language (or the given one):
 * locked, disk full, read-only, damaged or not a database, cannot be opened, ... Null when the
 * failure is not one of storage (bad input, a refused command, a network error).
 */
export function storageReason(err: unknown, language?: string): string | null {
  const problem = storageProblem(err);
  return problem === null ? null : storageProblemText(problem, language);
}
