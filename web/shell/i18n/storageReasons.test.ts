import { describe, expect, it } from 'vitest';
import { OTHER_FAILURES, STORAGE_FAILURES } from '../../store/testing/storageFailures';
import { storageReason } from './storageReasons';

describe('storage reasons in words', () => {
  it.each(STORAGE_FAILURES)('%s has words (%s)', (err) => {
    expect(storageReason(err)).not.toBeNull();
  });

  it.each(OTHER_FAILURES)('%s has none', (err) => {
    expect(storageReason(err)).toBeNull();
  });

  it('speaks the given language, the window language by default', () => {
    expect(storageReason('database or disk is full')).toBe('磁盘已满');
    expect(storageReason('database or disk is full', 'en-US')).toBe('the disk is full');
    expect(storageReason('attempt to write a readonly database', 'ja-JP')).toBe('データベースは読み取り専用のため書き込めません');
  });
});
