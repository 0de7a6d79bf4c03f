import { Copy, Hexagon, Minus, Square, X } from 'lucide-react';
import { useEffect, useMemo, useState, type MouseEvent } from 'react';
import { unlistenOnCleanup } from '../../host/event';
import { getCurrentWindow } from '../../host/window';
import { useTranslation } from '../i18n';

export interface TitleBarProps {
  /** Replaces the close request to the host. */
  onCloseClick?: () => void;
}

/** The frameless main window's own title bar: drag region, minimise, maximise or restore, close. */
export function TitleBar({ onCloseClick }: TitleBarProps) {
  const { t } = useTranslation();
  const win = useMemo(() => getCurrentWindow(), []);
  const [isMaximized, setIsMaximized] = useState(false);

  useEffect(() => {
    let alive = true;
    const readMaximized = (failure: string) => {
      win
        .isMaximized()
        .then((value) => alive && setIsMaximized(value))
        .catch((err) => console.error(failure, err));
    };
    readMaximized('[TitleBar] Failed to check maximized state:');
    // The buttons never set the state: the resize that follows a maximise or restore does, also
    // when the system (a keyboard shortcut) changed it.
    const unlisten = unlistenOnCleanup(
      win.onResized(() => readMaximized('[TitleBar] Failed to check maximized state on resize:')),
      '[TitleBar] Failed to listen for resize:',
    );
    return () => {
      alive = false;
      unlisten();
    };
  }, [win]);

  const onDragPress = (event: MouseEvent) => {
    if (event.button !== 0) return;
    win.startDragging().catch((err) => console.error('[TitleBar] Failed to start dragging:', err));
  };
  const toggleMaximize = () => {
    win.toggleMaximize().catch((err) => console.error('[TitleBar] Failed to toggle maximize:', err));
  };
  const minimize = () => {
    win.minimize().catch((err) => console.error('[TitleBar] Failed to minimize:', err));
  };
  const close = () => {
    if (onCloseClick) {
      onCloseClick();
      return;
    }
    win.close().catch((err) => console.error('[TitleBar] Failed to close:', err));
  };

  const maximizeLabel = isMaximized ? t('titlebar.restore') : t('titlebar.maximize');
  return (
    <div className="titlebar">
      <div className="titlebar-drag" data-testid="titlebar-drag" onMouseDown={onDragPress} onDoubleClick={toggleMaximize}>
        <div className="titlebar-brand">
          <span className="titlebar-logo" aria-hidden="true">
            <Hexagon size={14} strokeWidth={2.5} color="#000" />
          </span>
          <span className="titlebar-title">{t('app.title')}</span>
        </div>
      </div>
      <div className="titlebar-controls">
        <button type="button" className="titlebar-button" aria-label={t('titlebar.minimize')} title={t('titlebar.minimize')} onClick={minimize}>
          <Minus size={16} strokeWidth={1.5} aria-hidden="true" />
        </button>
        <button type="button" className="titlebar-button" aria-label={maximizeLabel} title={maximizeLabel} onClick={toggleMaximize}>
          {isMaximized ? (
            <Copy size={13} strokeWidth={1.5} aria-hidden="true" />
          ) : (
            <Square size={12} strokeWidth={1.5} aria-hidden="true" />
          )}
        </button>
        <button
          type="button"
          className="titlebar-button titlebar-button--close"
          aria-label={t('titlebar.close')}
          title={t('titlebar.close')}
          onClick={close}
        >
          <X size={16} strokeWidth={1.5} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}
