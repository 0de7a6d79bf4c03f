import type { PoolConfig } from './types';

// One entry per pool id for the page's life, shared by callers that ask while it loads; a failed
// load stays null so the file is not requested again on every recomputation.
const cache = new Map<string, Promise<PoolConfig | null>>();

export function loadPoolConfig(poolId: string): Promise<PoolConfig | null> {
  let config = cache.get(poolId);
  if (!config) cache.set(poolId, (config = fetchPoolConfig(poolId)));
  return config;
}

/**
 * Starts loading the definitions of these pools all at once: each file is a round trip through
 * the application's scheme, and one after another they cost more than the statistics themselves.
 */
export function preloadPoolConfigs(poolIds: Iterable<string>): void {
  for (const poolId of poolIds) void loadPoolConfig(poolId);
}

async function fetchPoolConfig(poolId: string): Promise<PoolConfig | null> {
  try {
    // The id comes from fetched records; encoding keeps it one path segment under /content/.
    const response = await fetch('/content/' + encodeURIComponent(poolId) + '/data.json');
    if (!response.ok) {
      console.warn('[poolUtils] 无法加载池子配置: ' + poolId);
      return null;
    }
    const body: unknown = await response.json();
    if (typeof body === 'object' && body !== null) {
      const { code, data } = body as { code?: unknown; data?: unknown };
      if (code === 0 && data !== undefined && data !== null) return data as PoolConfig;
    }
  } catch (error) {
    console.error('[poolUtils] 加载池子配置失败: ' + poolId, error);
  }
  return null;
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
