// The page side of the host bridge. Every other module reaches the host through invoke().

export interface HostEventMessage<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface HostBridge {
  readonly label: string;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  on(event: string, handler: (message: HostEventMessage) => void): number;
  off(event: string, id: number): void;
}

declare global {
  interface Window {
    __QLMR_HOST__?: HostBridge;
  }
}

/** The bridge object the host defines before any page script runs; undefined in a plain browser. */
export function hostBridge(): HostBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__QLMR_HOST__;
}

/** True inside the program's own windows. */
export function isInHost(): boolean {
  return hostBridge() !== undefined;
}

/** The calling window's label ("main", "tray-menu"), or "" outside the program. */
export function currentLabel(): string {
  return hostBridge()?.label ?? '';
}

/** Rejections carry the host's error text. */
export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = hostBridge();
  if (!bridge) return Promise.reject(new Error(`host bridge unavailable: ${cmd}`));
  return bridge.invoke(cmd, args) as Promise<T>;
}

/** A rejection value (text or error) as a message. */
export function errorText(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (typeof err === 'string') return err;
  try {
    return JSON.stringify(err);
  } catch {
    return String(err);
  }
}
