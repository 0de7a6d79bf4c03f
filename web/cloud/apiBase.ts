import endpoints from '@config/endpoints';

export const API_URL_OVERRIDE_KEY = 'qlmr_api_url';
const LOCAL_DEVELOPMENT_BASE = 'http://localhost:3011/api';

export function resolveApiBase(override: string | null, builtIn: unknown): string {
  if (override) return override;
  return typeof builtIn === 'string' && builtIn !== '' ? builtIn : LOCAL_DEVELOPMENT_BASE;
}

/** The cloud API base, resolved anew for every request: the stored override, the built-in base, or the local service. */
export function getCloudApiBase(): string {
  let override: string | null = null;
  try {
    override = window.localStorage.getItem(API_URL_OVERRIDE_KEY);
  } catch {
    // An unreadable storage counts as no override.
  }
  return resolveApiBase(override, (endpoints as { cloud?: { apiBase?: unknown } }).cloud?.apiBase);
}
