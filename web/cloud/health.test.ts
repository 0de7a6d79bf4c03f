import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HEALTH_INTERVAL_MS } from './health';

const hostFetch = vi.hoisted(() => vi.fn<(url: string, init?: unknown) => Promise<Response>>());
vi.mock('../host/http', () => ({ fetch: hostFetch }));

/** A request that answers only when told to. */
function pending() {
  let answer!: (r: Response) => void;
  hostFetch.mockImplementationOnce(() => new Promise<Response>((resolve) => (answer = resolve)));
  return (status: number) => answer(new Response(null, { status }));
}

// The health is shared by the whole window: each case gets the module as a fresh page load has it.
let { checkHealth, subscribeHealth, useServerHealth } = await import('./health');

beforeEach(async () => {
  vi.resetModules();
  ({ checkHealth, subscribeHealth, useServerHealth } = await import('./health'));
  vi.useFakeTimers();
  localStorage.clear();
  hostFetch.mockReset();
  hostFetch.mockImplementation(async () => new Response('{}', { status: 200 }));
});
afterEach(() => {
  vi.useRealTimers();
});

describe('health store', () => {
  it('polls once at subscription and every 30 s with one timer for all subscribers, and stops with the last', async () => {
    const leaveA = subscribeHealth();
    const leaveB = subscribeHealth();
    expect(hostFetch).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(HEALTH_INTERVAL_MS - 1);
    expect(hostFetch).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(hostFetch).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(HEALTH_INTERVAL_MS * 2);
    expect(hostFetch).toHaveBeenCalledTimes(4);

    leaveA();
    leaveA(); // a second call of the same removal changes nothing
    await vi.advanceTimersByTimeAsync(HEALTH_INTERVAL_MS);
    expect(hostFetch).toHaveBeenCalledTimes(5);
    leaveB();
    await vi.advanceTimersByTimeAsync(HEALTH_INTERVAL_MS * 3);
    expect(hostFetch).toHaveBeenCalledTimes(5);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('runs one check at a time: calls and ticks during a check share its answer', async () => {
    const answer = pending();
    const leave = subscribeHealth();
    const manual = checkHealth();
    await vi.advanceTimersByTimeAsync(HEALTH_INTERVAL_MS * 2);
    expect(hostFetch).toHaveBeenCalledTimes(1);
    answer(503);
    await expect(manual).resolves.toBe(false);
    await vi.advanceTimersByTimeAsync(HEALTH_INTERVAL_MS);
    expect(hostFetch).toHaveBeenCalledTimes(2);
    leave();
  });

  it.each<[string, () => Promise<Response>, boolean]>([
    ['a success status', async () => new Response(null, { status: 204 }), true],
    ['an error status', async () => new Response('down', { status: 502 }), false],
    ['a refused request', async () => Promise.reject(new TypeError('url not allowed on the configured scope: x')), false],
  ])('reads %s', async (_name, answer, healthy) => {
    hostFetch.mockImplementationOnce(answer);
    await expect(checkHealth()).resolves.toBe(healthy);
  });

  it('asks "/health" below the cloud API base, with the stored override first', async () => {
    localStorage.setItem('qlmr_api_url', 'http://127.0.0.1:3011/api');
    await checkHealth();
    expect(hostFetch.mock.calls[0][0]).toBe('http://127.0.0.1:3011/api/health');
  });
});

describe('useServerHealth', () => {
  it('is null until the first answer and checking meanwhile; unmounting stops the polling', async () => {
    const answer = pending();
    const { result, unmount } = renderHook(() => useServerHealth());
    expect(result.current).toMatchObject({ isHealthy: null, checking: true });
    await act(async () => answer(200));
    expect(result.current).toMatchObject({ isHealthy: true, checking: false });

    hostFetch.mockImplementationOnce(async () => new Response(null, { status: 500 }));
    await act(() => result.current.checkHealth());
    expect(result.current.isHealthy).toBe(false);

    unmount();
    await vi.advanceTimersByTimeAsync(HEALTH_INTERVAL_MS * 2);
    expect(hostFetch).toHaveBeenCalledTimes(2);
  });
});
