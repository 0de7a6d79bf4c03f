import type { PoolConfig, PoolDefinition } from './types';

// One entry per pool id for the page's life, shared by callers that ask while it loads; a failed
// load stays null so the file is not requested again on every recomputation.
const cache = new Map<string, Promise<PoolConfig | null>>();
// The entries loaded so far, as values: what a statistics worker hands back to the page, and the
// page to each new worker, so that the definitions outlive the worker that loaded them.
const loaded = new Map<string, PoolConfig | null>();
let loadedListener: ((poolId: string, config: PoolConfig | null) => void) | null = null;

export type PoolConfigEntry = [poolId: string, config: PoolConfig | null];

export function loadPoolConfig(poolId: string): Promise<PoolConfig | null> {
  let config = cache.get(poolId);
  if (!config) {
    cache.set(poolId, (config = fetchPoolConfig(poolId)));
    void config.then((value) => {
      loaded.set(poolId, value);
      loadedListener?.(poolId, value);
    });
  }
  return config;
}

/** Every definition loaded so far (null for a pool that has none), for a cache elsewhere. */
export const loadedPoolConfigs = (): PoolConfigEntry[] => [...loaded];

/** Takes definitions loaded elsewhere: their pools are never requested here. */
export function keepPoolConfigs(entries: Iterable<PoolConfigEntry>): void {
  for (const [poolId, config] of entries) {
    if (cache.has(poolId)) continue;
    cache.set(poolId, Promise.resolve(config));
    loaded.set(poolId, config);
  }
}

/** Tells the listener of each definition this cache loads itself, once it has loaded. */
export function onPoolConfigLoaded(listener: ((poolId: string, config: PoolConfig | null) => void) | null): void {
  loadedListener = listener;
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
      // A definition file's envelope; what it holds is taken only when its code is 0.
      const { code, data } = body as Partial<PoolDefinition>;
      if (code === 0 && data !== undefined && data !== null) return data;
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
