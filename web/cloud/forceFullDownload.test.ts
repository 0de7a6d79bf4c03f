import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FORCE_FULL_DOWNLOAD_KEY, addForceFullDownloadUid } from './forceFullDownload';

const stored = () => localStorage.getItem(FORCE_FULL_DOWNLOAD_KEY);

beforeEach(() => localStorage.clear());

describe('addForceFullDownloadUid', () => {
  it.each<[string, string | null, string]>([
    ['nothing stored', null, '["1:100"]'],
    ['unreadable text', '[oops', '["1:100"]'],
    ['an object', '{"1:100":true}', '["1:100"]'],
    ['entries that are not non-blank texts', '[42, null, "", "  ", {"a":1}, "gryphline@2:7"]', '["gryphline@2:7","1:100"]'],
    ['the key already there, twice', '["1:100","1:100","3:9"]', '["1:100","3:9"]'],
  ])('with %s', (_name, before, after) => {
    if (before !== null) localStorage.setItem(FORCE_FULL_DOWNLOAD_KEY, before);
    addForceFullDownloadUid('1:100');
    expect(stored()).toBe(after);
  });

  it('does nothing for an empty key and ignores a failed write', () => {
    addForceFullDownloadUid('');
    expect(stored()).toBeNull();
    const error = vi.spyOn(console, 'error');
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => addForceFullDownloadUid('1:100')).not.toThrow();
    expect(error).not.toHaveBeenCalled();
  });
});
