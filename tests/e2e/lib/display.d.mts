export function sleep(ms: number): Promise<void>;
export function freePort(): Promise<number>;
export function waitFor<T>(
  what: string,
  fn: () => Promise<T | undefined | null | false> | T | undefined | null | false,
  timeoutMs?: number,
  everyMs?: number,
): Promise<T>;
export class Display {
  readonly name: string;
  static start(opts?: { tray?: boolean }): Promise<Display>;
  startTray(): Promise<void>;
  xdotool(...args: string[]): string;
  trayIconWindow(): Promise<string>;
  stop(): Promise<void>;
}
