// Why the store could not open, read or write its database: the kind of the trouble, which the
// shell words in the window's language (shell/i18n/storageReasons.ts). The host passes SQLite's own
// messages through, and the store's errors carry them on, so the kind is read from the error text
// wherever the failure surfaced.
import { errorText } from '../host/core';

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

/** What kind of storage trouble an error of the store reports; null when it is not one. */
export function storageProblem(err: unknown): StorageProblem | null {
  if (err === undefined || err === null) return null;
  const text = errorText(err);
  return PATTERNS.find(([, pattern]) => pattern.test(text))?.[0] ?? null;
}
