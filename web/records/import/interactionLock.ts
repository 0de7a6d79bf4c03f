// The window-wide interaction lock: while an import runs, an overlay blocks the main window and
// offers its cancel action. The state object is replaced on every change, never changed in place.
import { useSyncExternalStore } from 'react';

export type InteractionLock =
  | { locked: false }
  | {
      locked: true;
      titleKey?: string;
      title?: string;
      cancelLabelKey?: string;
      cancelLabel?: string;
      cancelling?: boolean;
      /** Without it the overlay has no cancel button and Escape does nothing. */
      onCancel?: () => void;
    };

export type InteractionLockFields = Omit<Extract<InteractionLock, { locked: true }>, 'locked'>;

const FREE: InteractionLock = { locked: false };
let state: InteractionLock = FREE;
const listeners = new Set<() => void>();

function set(next: InteractionLock): void {
  state = next;
  for (const listener of Array.from(listeners)) listener();
}

export function getInteractionLock(): InteractionLock {
  return state;
}

export function lockInteraction(fields: InteractionLockFields = {}): void {
  set({ ...fields, locked: true });
}

/** Merges fields into the lock while it is held; does nothing while free. */
export function updateInteractionLock(fields: InteractionLockFields): void {
  if (!state.locked) return;
  set({ ...state, ...fields, locked: true });
}

export function unlockInteraction(): void {
  if (!state.locked) return;
  set(FREE);
}

export function subscribeInteractionLock(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function useInteractionLock(): InteractionLock {
  return useSyncExternalStore(subscribeInteractionLock, getInteractionLock, getInteractionLock);
}
