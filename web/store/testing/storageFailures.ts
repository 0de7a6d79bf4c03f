// Failures as they reach the store: host rejections are texts, the store's own errors carry them
// on. Those of storage with their kind, and those that are none.
import { RecordInsertError } from '../db';
import type { StorageProblem } from '../storageReasons';

export const STORAGE_FAILURES: [unknown, StorageProblem][] = [
  ['database is locked', 'locked'],
  ['not stored: batch import-1 was rolled back: database is locked', 'locked'],
  // A reader kept from the log's read locks by another program.
  ['locking protocol', 'locked'],
  [new RecordInsertError(2, 12, 'database or disk is full'), 'full'],
  ['创建 userdata 目录失败: No space left on device (os error 28)', 'full'],
  ['attempt to write a readonly database', 'readOnly'],
  ['file is not a database', 'damaged'],
  [new Error('database disk image is malformed'), 'damaged'],
  ['unable to open database file', 'cannotOpen'],
  ['创建 userdata 目录失败: Permission denied (os error 13)', 'noFolder'],
  ['disk I/O error', 'io'],
];

export const OTHER_FAILURES: [unknown][] = [
  ['NOT NULL constraint failed: gacha_records.char_name'],
  ['Command plugin:sql|load not allowed by ACL'],
  ['网络连接失败，请检查网络设置'],
  [new SyntaxError('Unexpected token < in JSON at position 0')],
  [null],
  [undefined],
];
