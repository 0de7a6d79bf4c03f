import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  getInteractionLock,
  lockInteraction,
  subscribeInteractionLock,
  unlockInteraction,
  updateInteractionLock,
  useInteractionLock,
} from './interactionLock';

afterEach(() => unlockInteraction());

describe('interaction lock store', () => {
  it('locks, merges while locked, unlocks, and replaces the state object each time', () => {
    const listener = vi.fn();
    const stop = subscribeInteractionLock(listener);
    const onCancel = () => {};

    lockInteraction({ title: 'T', cancelling: false, onCancel });
    const first = getInteractionLock();
    expect(first).toEqual({ locked: true, title: 'T', cancelling: false, onCancel });

    updateInteractionLock({ cancelling: true });
    const second = getInteractionLock();
    expect(second).toEqual({ locked: true, title: 'T', cancelling: true, onCancel });
    expect(second).not.toBe(first);
    expect(first).toMatchObject({ cancelling: false });

    unlockInteraction();
    expect(getInteractionLock()).toEqual({ locked: false });
    expect(listener).toHaveBeenCalledTimes(3);

    // While free, neither an update nor an unlock changes or announces anything.
    updateInteractionLock({ title: 'late' });
    unlockInteraction();
    expect(getInteractionLock()).toEqual({ locked: false });
    expect(listener).toHaveBeenCalledTimes(3);

    stop();
    lockInteraction({});
    expect(listener).toHaveBeenCalledTimes(3);
  });

  it('a new lock drops the fields of the one before', () => {
    lockInteraction({ title: 'A', onCancel: () => {} });
    lockInteraction({ title: 'B' });
    expect(getInteractionLock()).toEqual({ locked: true, title: 'B' });
  });

  it('useInteractionLock follows every change', () => {
    const { result } = renderHook(() => useInteractionLock());
    expect(result.current).toEqual({ locked: false });
    act(() => lockInteraction({ titleKey: 'sync.lockTitle' }));
    expect(result.current).toEqual({ locked: true, titleKey: 'sync.lockTitle' });
    act(() => updateInteractionLock({ cancelling: true }));
    expect(result.current).toMatchObject({ cancelling: true });
    act(() => unlockInteraction());
    expect(result.current).toEqual({ locked: false });
  });
});
