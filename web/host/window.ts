import { currentLabel, invoke } from './core';
import { listen, type UnlistenFn } from './event';

export interface PhysicalSize {
  width: number;
  height: number;
}

/** Window operations through the window plugin; each may be refused by the permission set. */
export class HostWindow {
  constructor(readonly label: string) {}

  private call<T = null>(cmd: string): Promise<T> {
    return invoke<T>(`plugin:window|${cmd}`, { label: this.label });
  }

  show() { return this.call('show'); }
  hide() { return this.call('hide'); }
  close() { return this.call('close'); }
  destroy() { return this.call('destroy'); }
  setFocus() { return this.call('set_focus'); }
  minimize() { return this.call('minimize'); }
  maximize() { return this.call('maximize'); }
  unmaximize() { return this.call('unmaximize'); }
  toggleMaximize() { return this.call('toggle_maximize'); }
  isMaximized() { return this.call<boolean>('is_maximized'); }
  isVisible() { return this.call<boolean>('is_visible'); }
  startDragging() { return this.call('start_dragging'); }

  /** Called with the new inner size in physical pixels; only this window's resizes arrive. */
  onResized(handler: (size: PhysicalSize) => void): Promise<UnlistenFn> {
    return listen<PhysicalSize>('qlmr://resize', (e) => handler(e.payload));
  }
}

export function getCurrentWindow(): HostWindow {
  return new HostWindow(currentLabel());
}
