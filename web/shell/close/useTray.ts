import { useCallback, useEffect, useRef, useState } from 'react';
import { getSyncConfig, isLoggedIn, updateSyncConfig } from '../../cloud';
import { currentLabel } from '../../host/core';
import { listen, unlistenOnCleanup } from '../../host/event';
import { exit } from '../../host/process';
import { getCurrentWindow } from '../../host/window';
import { getCloseBehavior, setCloseBehavior, type CloseBehavior } from '../../store';

export interface UseTrayOptions {
  /** Runs each time the close question is shown. */
  onCloseRequested?: () => void;
}

export interface TrayControls {
  showCloseConfirm: boolean;
  setShowCloseConfirm: (show: boolean) => void;
  handleCloseBehavior: (behavior: CloseBehavior, remember: boolean) => Promise<void>;
  forceQuit: () => Promise<void>;
  hideToTray: () => Promise<void>;
}

async function hideToTray(): Promise<void> {
  try {
    await getCurrentWindow().hide();
  } catch (err) {
    console.error('[useTray] Failed to hide window:', err);
  }
}

async function forceQuit(): Promise<void> {
  try {
    await exit(0);
  } catch (err) {
    console.error('[useTray] Failed to exit:', err);
    try {
      await getCurrentWindow().destroy();
    } catch (destroyErr) {
      console.error('[useTray] Failed to destroy window:', destroyErr);
    }
  }
}

function toggleAutoSync(): void {
  const config = getSyncConfig();
  if (!isLoggedIn(config)) {
    console.warn('[useTray] Cannot toggle sync: not logged in');
    return;
  }
  const next = !config.autoSync;
  updateSyncConfig({ autoSync: next });
  console.log('[useTray] Sync toggled:', next);
}

function setAutoSync(payload: unknown): void {
  const enabled = (payload as { enabled?: unknown } | null)?.enabled === true;
  if (!isLoggedIn(getSyncConfig())) {
    console.warn('[useTray] Cannot set auto sync: not logged in');
    return;
  }
  updateSyncConfig({ autoSync: enabled });
  console.log('[useTray] Auto sync set:', enabled);
}

/**
 * What closing the main window means, and the tray menu's requests the host relays to it. Only
 * the main window listens; in any other window the hook registers nothing.
 */
export function useTray(options: UseTrayOptions = {}): TrayControls {
  const [showCloseConfirm, setShowCloseConfirm] = useState(false);
  const onCloseRequested = useRef(options.onCloseRequested);
  onCloseRequested.current = options.onCloseRequested;

  useEffect(() => {
    if (currentLabel() !== 'main') return;
    const on = (event: string, handler: (payload: unknown) => void) =>
      unlistenOnCleanup(
        listen(event, (message) => handler(message.payload)),
        `[useTray] Failed to listen ${event}:`,
      );
    const removals = [
      on('window-close-requested', () => {
        const behavior = getCloseBehavior();
        if (behavior === 'minimize') void hideToTray();
        else if (behavior === 'exit') void forceQuit();
        else {
          setShowCloseConfirm(true);
          onCloseRequested.current?.();
        }
      }),
      on('tray-quit', () => void forceQuit()),
      on('tray-toggle-sync', toggleAutoSync),
      on('tray-set-auto-sync', setAutoSync),
    ];
    return () => removals.forEach((off) => off());
  }, []);

  const handleCloseBehavior = useCallback(async (behavior: CloseBehavior, remember: boolean) => {
    if (remember) setCloseBehavior(behavior);
    setShowCloseConfirm(false);
    if (behavior === 'minimize') await hideToTray();
    else await forceQuit();
  }, []);

  return { showCloseConfirm, setShowCloseConfirm, handleCloseBehavior, forceQuit, hideToTray };
}
