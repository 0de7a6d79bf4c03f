import { describe, expect, it, vi } from 'vitest';
import endpoints from '@config/endpoints';
import { getCloudApiBase, resolveApiBase } from './apiBase';

describe('cloud API base', () => {
  it.each<[string, string | null, unknown, string]>([
    ['the stored override, as stored', 'http://127.0.0.1:3011/api/', 'https://cloud.example.test/api', 'http://127.0.0.1:3011/api/'],
    ['the built-in base when the override is empty', '', 'https://cloud.example.test/api', 'https://cloud.example.test/api'],
    ['the built-in base when there is no override', null, 'https://cloud.example.test/api', 'https://cloud.example.test/api'],
    ['the local service when the build has no base', null, '', 'http://localhost:3011/api'],
    ['the local service when the build names none', null, undefined, 'http://localhost:3011/api'],
  ])('is %s', (_name, override, builtIn, base) => {
    expect(resolveApiBase(override, builtIn)).toBe(base);
  });

  it('reads the built-in base when local storage cannot be read', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(getCloudApiBase()).toBe(endpoints.cloud.apiBase);
  });
});
