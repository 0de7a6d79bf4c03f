// A stand-in for the host bridge in unit tests: commands are answered by handlers, events are
// delivered by emit().
import type { HostBridge, HostEventMessage } from '../core';

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface FakeHost {
  bridge: HostBridge;
  /** Every invocation in order. */
  calls: { cmd: string; args: Record<string, unknown> }[];
  handle(cmd: string, handler: CommandHandler): void;
  /** Delivers a host event to this window's listeners. */
  emit(event: string, payload?: unknown): void;
  uninstall(): void;
}

export function installFakeHost(label = 'main'): FakeHost {
  const handlers = new Map<string, CommandHandler>();
  const listeners = new Map<string, Map<number, (m: HostEventMessage) => void>>();
  const calls: FakeHost['calls'] = [];
  let nextId = 1;
  handlers.set('plugin:event|listen', (a) => a.handler);
  handlers.set('plugin:event|unlisten', () => null);
  const bridge: HostBridge = {
    label,
    async invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      const h = handlers.get(cmd);
      if (!h) throw `Command ${cmd} not found`;
      return await h(args);
    },
    on(event, handler) {
      const id = nextId++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event)!.set(id, handler);
      return id;
    },
    off(event, id) {
      listeners.get(event)?.delete(id);
    },
  };
  window.__QLMR_HOST__ = bridge;
  return {
    bridge,
    calls,
    handle(cmd, handler) {
      handlers.set(cmd, handler);
    },
    emit(event, payload = null) {
      for (const [id, h] of Array.from(listeners.get(event) ?? [])) h({ event, id, payload });
    },
    uninstall() {
      delete window.__QLMR_HOST__;
    },
  };
}
