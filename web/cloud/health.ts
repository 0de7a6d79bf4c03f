// The cloud service's health, shared by every subscriber in this window: one timer and at most
// one request at a time, however many components watch it.
import { useCallback, useEffect, useSyncExternalStore } from 'react';
import { fetch as hostFetch } from '../host/http';
import { getCloudApiBase } from './apiBase';

export const HEALTH_INTERVAL_MS = 30_000;

export interface HealthState {
  /** null until the first answer. */
  isHealthy: boolean | null;
  checking: boolean;
}

let state: HealthState = { isHealthy: null, checking: false };
const listeners = new Set<() => void>();
let subscribers = 0;
let timer: ReturnType<typeof setInterval> | undefined;
let inFlight: Promise<boolean> | null = null;

function setState(next: HealthState) {
  state = next;
  for (const listener of Array.from(listeners)) listener();
}

async function askService(): Promise<boolean> {
  try {
    const response = await hostFetch(`${getCloudApiBase()}/health`, { method: 'GET' });
    // Only the status matters; the body is left unread.
    response.body?.cancel().catch(() => undefined);
    return response.ok;
  } catch {
    return false;
  }
}

/** Starts a check unless one is running; resolves with its answer. */
export function checkHealth(): Promise<boolean> {
  if (inFlight) return inFlight;
  setState({ ...state, checking: true });
  inFlight = askService().then((healthy) => {
    inFlight = null;
    setState({ isHealthy: healthy, checking: false });
    return healthy;
  });
  return inFlight;
}

/** Registers a subscriber: the first starts the polling (a check at once, then every 30 s), the last stops it. */
export function subscribeHealth(): () => void {
  subscribers += 1;
  if (subscribers === 1) {
    void checkHealth();
    timer = setInterval(() => void checkHealth(), HEALTH_INTERVAL_MS);
  }
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    subscribers -= 1;
    if (subscribers === 0 && timer !== undefined) {
      clearInterval(timer);
      timer = undefined;
    }
  };
}

function listen(listener: () => void) {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

const snapshot = () => state;

export interface ServerHealth extends HealthState {
  checkHealth: () => Promise<boolean>;
}

/** Keeps the health polling running while the calling component is mounted. */
export function useServerHealth(): ServerHealth {
  const current = useSyncExternalStore(listen, snapshot, snapshot);
  useEffect(() => subscribeHealth(), []);
  const check = useCallback(() => checkHealth(), []);
  return { ...current, checkHealth: check };
}
