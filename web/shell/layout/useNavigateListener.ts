import { useEffect, useRef } from 'react';
import { useNavigate } from 'react-router-dom';
import { listen, unlistenOnCleanup } from '../../host/event';
import { isAppPath } from '../routes/nav';

export interface NavigatePayload {
  path: string;
  replace: boolean;
}

/** Follows the host's "qlmr:navigate" requests (the tray menu's way into the main window). */
export function useNavigateListener(): void {
  const navigate = useNavigate();
  const latest = useRef(navigate);
  latest.current = navigate;

  useEffect(
    () =>
      unlistenOnCleanup(
        listen<Partial<NavigatePayload> | null>('qlmr:navigate', ({ payload }) => {
          // Only paths of this window's own origin: "//host/..." would name another one.
          if (!isAppPath(payload?.path)) return;
          latest.current(payload.path, { replace: payload.replace === true });
        }),
        '[MainLayout] Failed to listen qlmr:navigate:',
      ),
    [],
  );
}
