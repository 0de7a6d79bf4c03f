import { hostBridge, invoke, type HostEventMessage } from './core';

export type EventCallback<T> = (event: HostEventMessage<T>) => void;
export type UnlistenFn = () => void;

/**
 * Listens for a host event in this window. The host is told through the event plugin, so the
 * window's permission set applies; the promise rejects when the listener cannot be registered.
 */
export async function listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  const bridge = hostBridge();
  if (!bridge) throw new Error(`host bridge unavailable: listen ${event}`);
  const id = bridge.on(event, handler as (m: HostEventMessage) => void);
  try {
    await invoke('plugin:event|listen', { event, handler: id });
  } catch (err) {
    bridge.off(event, id);
    throw err;
  }
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    bridge.off(event, id);
    invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
  };
}

/**
 * An effect's cleanup for a listener still being registered: it removes the listener, at once or
 * as soon as the registration answers. A failed registration is logged with the given text.
 */
export function unlistenOnCleanup(registration: Promise<UnlistenFn>, failure: string): UnlistenFn {
  let gone = false;
  let unlisten: UnlistenFn | undefined;
  registration
    .then((off) => {
      if (gone) off();
      else unlisten = off;
    })
    .catch((err) => console.error(failure, err));
  return () => {
    gone = true;
    unlisten?.();
  };
}

/** Emits an event to every window. */
export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke('plugin:event|emit', { event, payload: payload ?? null });
}
