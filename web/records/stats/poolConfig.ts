import type { PoolConfig } from './types';

// One entry per pool id for the page's life; a failed load stays null so the file is not
// requested again on every recomputation.
const cache = new Map<string, PoolConfig | null>();

export async function loadPoolConfig(poolId: string): Promise<PoolConfig | null> {
  if (cache.has(poolId)) return cache.get(poolId) ?? null;
  let config: PoolConfig | null = null;
  try {
    // The id comes from fetched records; encoding keeps it one path segment under /content/.
    const response = await fetch('/content/' + encodeURIComponent(poolId) + '/data.json');
    if (!response.ok) {
      console.warn('[poolUtils] 无法加载池子配置: ' + poolId);
    } else {
      const body: unknown = await response.json();
      if (typeof body === 'object' && body !== null) {
        const { code, data } = body as { code?: unknown; data?: unknown };
        if (code === 0 && data !== undefined && data !== null) config = data as PoolConfig;
      }
    }
  } catch (error) {
    console.error('[poolUtils] 加载池子配置失败: ' + poolId, error);
  }
  cache.set(poolId, config);
  return config;
}

/** UP = the pool's rate-up 6★ by exact name; without a definition nothing is UP. */
export function isUpItem(itemName: string | undefined, config: PoolConfig | null | undefined): boolean {
  const up = config?.pool?.up6_name;
  return typeof up === 'string' && up === itemName;
}

/** Id of the first item of the definition with exactly this name. */
export function findPoolItemId(
  itemName: string | undefined,
  config: PoolConfig | null | undefined,
): string | undefined {
  const all = config?.pool?.all;
  if (itemName === undefined || !Array.isArray(all)) return undefined;
  return all.find((item) => item?.name === itemName)?.id;
}
