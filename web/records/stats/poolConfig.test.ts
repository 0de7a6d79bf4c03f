import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { findPoolItemId, isUpItem, loadPoolConfig, preloadPoolConfigs } from './poolConfig';
import { readShippedDefinition } from './testing/testRecords';
import type { PoolConfig } from './types';

const fetchMock = vi.fn<(url: string) => Promise<Response>>();

beforeEach(() => {
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => {
  fetchMock.mockReset();
  vi.unstubAllGlobals();
});

describe('loadPoolConfig', () => {
  // Each case uses its own pool id: the cache lives as long as the module.
  it('reads the shipped definition from the same origin and hands out its data object', async () => {
    fetchMock.mockImplementation(readShippedDefinition);
    const config = await loadPoolConfig('special_1_0_1');
    expect(fetchMock).toHaveBeenCalledWith('/content/special_1_0_1/data.json');
    expect(config?.pool.up6_name).toBe('莱万汀');
    expect(config?.timezone).toBe(8);
    expect(await loadPoolConfig('special_1_0_1')).toBe(config);
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it('caches a failure status as null with one warning, and does not ask again', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    fetchMock.mockResolvedValue(new Response('', { status: 404 }));
    expect(await loadPoolConfig('special_9_9_8')).toBeNull();
    expect(await loadPoolConfig('special_9_9_8')).toBeNull();
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls).toEqual([['[poolUtils] 无法加载池子配置: special_9_9_8']]);
  });

  it('logs the error line once when the answer is not JSON (the host answers the document)', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    fetchMock.mockImplementation(readShippedDefinition);
    expect(await loadPoolConfig('special_9_9_9')).toBeNull();
    expect(await loadPoolConfig('special_9_9_9')).toBeNull();
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(error).toHaveBeenCalledTimes(1);
    expect(error.mock.calls[0][0]).toBe('[poolUtils] 加载池子配置失败: special_9_9_9');
    expect(error.mock.calls[0][1]).toBeInstanceOf(Error);
  });

  it('logs the error line when the request itself fails', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    fetchMock.mockRejectedValue(new TypeError('Failed to fetch'));
    expect(await loadPoolConfig('network_down')).toBeNull();
    expect(error).toHaveBeenCalledWith('[poolUtils] 加载池子配置失败: network_down', expect.any(TypeError));
  });

  it.each([
    ['a code other than 0', { code: 1, data: { pool: {} }, msg: '' }],
    ['code given as text', { code: '0', data: { pool: {} }, msg: '' }],
    ['no data', { code: 0, msg: '' }],
    ['null data', { code: 0, data: null, msg: '' }],
    ['a JSON null body', null],
  ])('caches null silently for %s', async (label, body) => {
    const warn = vi.spyOn(console, 'warn');
    const error = vi.spyOn(console, 'error');
    fetchMock.mockResolvedValue(new Response(JSON.stringify(body), { status: 200 }));
    const poolId = 'bad_' + label.replace(/\W/g, '_');
    expect(await loadPoolConfig(poolId)).toBeNull();
    expect(await loadPoolConfig(poolId)).toBeNull();
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(warn).not.toHaveBeenCalled();
    expect(error).not.toHaveBeenCalled();
  });

  it('keeps a pool id with path characters inside one folder of /content/', async () => {
    fetchMock.mockResolvedValue(new Response('', { status: 404 }));
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await loadPoolConfig('../index.html?x#y');
    expect(fetchMock).toHaveBeenCalledWith('/content/..%2Findex.html%3Fx%23y/data.json');
  });

  it('asks for preloaded pools all at once, and later callers share each request', async () => {
    const answers = new Map<string, (r: Response) => void>();
    fetchMock.mockImplementation((url) => new Promise((resolve) => answers.set(url, resolve)));
    preloadPoolConfigs(['pre_a', 'pre_b', 'pre_a']);
    const a = loadPoolConfig('pre_a');
    const b = loadPoolConfig('pre_b');
    expect([...answers.keys()]).toEqual(['/content/pre_a/data.json', '/content/pre_b/data.json']);
    const body = (up: string) => new Response(JSON.stringify({ code: 0, data: { pool: { up6_name: up } } }), { status: 200 });
    answers.get('/content/pre_b/data.json')!(body('乙'));
    answers.get('/content/pre_a/data.json')!(body('甲'));
    expect((await a)?.pool.up6_name).toBe('甲');
    expect((await b)?.pool.up6_name).toBe('乙');
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });
});

describe('UP test and item ids', () => {
  const config = {
    pool: {
      up6_name: '莱万汀',
      all: [
        { id: 'chr_0016_laevat', name: '莱万汀', rarity: 6 },
        { id: 'chr_dup_first', name: '同名', rarity: 5 },
        { id: 'chr_dup_second', name: '同名', rarity: 5 },
      ],
    },
    timezone: 8,
  } as PoolConfig;

  it.each([
    ['莱万汀', config, true],
    ['莱万汀 ', config, false],
    ['别人', config, false],
    ['莱万汀', null, false],
    [undefined, { pool: { all: [] } } as unknown as PoolConfig, false],
  ])('isUpItem(%j) is %s', (name, cfg, expected) => {
    expect(isUpItem(name, cfg)).toBe(expected);
  });

  it.each([
    ['莱万汀', config, 'chr_0016_laevat'],
    ['同名', config, 'chr_dup_first'],
    ['不在池中', config, undefined],
    ['莱万汀', null, undefined],
    ['莱万汀', { pool: { up6_name: '莱万汀' } } as unknown as PoolConfig, undefined],
  ])('findPoolItemId(%j) is %j', (name, cfg, expected) => {
    expect(findPoolItemId(name, cfg)).toBe(expected);
  });
});
