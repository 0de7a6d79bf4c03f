import { describe, expect, it } from 'vitest';
import { RecordInsertError } from './db';
import { storageProblem, storageReason } from './storageReasons';

describe('storage reasons', () => {
  // As the failures reach the store: host rejections are texts, the store's own errors carry them on.
  it.each([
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
  ])('%s is %s', (err, problem) => {
    expect(storageProblem(err)).toBe(problem);
    expect(storageReason(err)).not.toBeNull();
  });

  it.each([
    ['NOT NULL constraint failed: gacha_records.char_name'],
    ['Command plugin:sql|load not allowed by ACL'],
    ['网络连接失败，请检查网络设置'],
    [new SyntaxError('Unexpected token < in JSON at position 0')],
    [null],
    [undefined],
  ])('%s is no storage failure', (err) => {
    expect(storageProblem(err)).toBeNull();
    expect(storageReason(err)).toBeNull();
  });

  it('speaks the given language, the window language by default', () => {
    expect(storageReason('database or disk is full')).toBe('磁盘已满');
    expect(storageReason('database or disk is full', 'en-US')).toBe('the disk is full');
    expect(storageReason('attempt to write a readonly database', 'ja-JP')).toBe('データベースは読み取り専用のため書き込めません');
  });
});
