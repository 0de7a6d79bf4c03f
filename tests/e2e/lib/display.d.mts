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
  /** The X authority file whose cookie the display asks for, if it asks for one. */
  readonly authFile: string | undefined;
  static start(opts?: { tray?: boolean; authFile?: string }): Promise<Display>;
  /** DISPLAY, and XAUTHORITY when the display asks for a cookie. */
  env(): { DISPLAY: string; XAUTHORITY?: string };
  startTray(): Promise<void>;
  xdotool(...args: string[]): string;
  trayIconWindow(): Promise<string>;
  stop(): Promise<void>;
}
