import { Cloud, LogIn, LogOut, Monitor } from 'lucide-react';
import { useEffect, useState } from 'react';
import { invoke } from '../host/core';
import { listen, unlistenOnCleanup } from '../host/event';
import { useSyncConfig } from '../cloud/useSyncConfig';
import { useTheme } from '../shell/theme';
import './tray-menu.css';

const WINDOW_CLASS = 'tray-menu-window';

/** Runs host commands in order; a failure is logged with the given text and stops the rest. */
async function run(failure: string, ...steps: [cmd: string, args?: Record<string, unknown>][]) {
  try {
    for (const [cmd, args] of steps) await invoke(cmd, args);
  } catch (err) {
    console.error(failure, err);
  }
}

/** The tray-menu window's page. Its labels are fixed Chinese texts; it does not use the translation tables. */
export function TrayMenu() {
  const theme = useTheme();
  const sync = useSyncConfig();
  const { refresh } = sync;
  // What the switch shows: set ahead of the host's answer, turned back when the call fails.
  const [autoSyncShown, setAutoSyncShown] = useState(sync.autoSync);

  useEffect(() => setAutoSyncShown(sync.autoSync), [sync.autoSync]);

  useEffect(() => {
    const root = document.documentElement;
    root.classList.add(WINDOW_CLASS);
    document.body.classList.add(WINDOW_CLASS);
    return () => {
      root.classList.remove(WINDOW_CLASS);
      document.body.classList.remove(WINDOW_CLASS);
    };
  }, []);

  useEffect(
    () => unlistenOnCleanup(listen('tray-toggle-sync', () => refresh()), '[TrayMenu] Failed to listen tray-toggle-sync:'),
    [refresh],
  );

  const toggleAutoSync = async () => {
    const enabled = !autoSyncShown;
    setAutoSyncShown(enabled);
    try {
      await invoke('set_auto_sync', { enabled });
    } catch (err) {
      console.error('Failed to set auto sync:', err);
      setAutoSyncShown(!enabled);
    }
  };

  const userName = sync.user?.email ?? sync.user?.username ?? '已登录';

  return (
    <div className="tray-menu-root" data-theme={theme}>
      <div className="tray-menu-panel tray-menu-animate" role="menu" aria-label="Quillamar">
        <div className="tray-menu-head">
          <img src="/app-icon.svg" alt="" width={20} height={20} />
          <span>Quillamar</span>
        </div>
        <button
          type="button"
          role="menuitem"
          className="tray-menu-item"
          data-testid="tray-show"
          onClick={() => void run('Failed to show main window:', ['show_main_window_cmd'], ['close_tray_menu'])}
        >
          <Monitor size={16} aria-hidden="true" />
          <span>显示主窗口</span>
        </button>
        {sync.isLoggedIn ? (
          <div className="tray-menu-sync" data-testid="tray-sync-user">
            <div className="tray-menu-user">
              <Cloud size={16} aria-hidden="true" />
              <span title={userName}>{userName}</span>
            </div>
            <button
              type="button"
              role="menuitemcheckbox"
              aria-checked={autoSyncShown}
              className="tray-menu-item tray-menu-switch-row"
              data-testid="tray-auto-sync"
              onClick={() => void toggleAutoSync()}
            >
              <span>自动同步</span>
              <span className="tray-menu-switch" data-on={autoSyncShown} aria-hidden="true" />
            </button>
          </div>
        ) : (
          <button
            type="button"
            role="menuitem"
            className="tray-menu-item"
            data-testid="tray-login"
            onClick={() => void run('Failed to open cloud sync:', ['navigate_main', { path: '/cloud-sync?auth=1' }], ['close_tray_menu'])}
          >
            <LogIn size={16} aria-hidden="true" />
            <span>登录云同步</span>
          </button>
        )}
        <div className="tray-menu-separator" role="separator" />
        <button
          type="button"
          role="menuitem"
          className="tray-menu-item tray-menu-item--danger"
          data-testid="tray-quit"
          onClick={() => void run('Failed to quit app:', ['quit_app'])}
        >
          <LogOut size={16} aria-hidden="true" />
          <span>退出程序</span>
        </button>
      </div>
    </div>
  );
}
