// The update context: whether a newer version is offered, its download and installation, and the
// restart into it. Checks run by themselves startupDelayMs after mount and then 12 hours after the
// last check stored in the shared local storage (so the two windows do not both check every time).
import { createContext, useCallback, useEffect, useMemo, useReducer, useRef, useState, type ReactNode } from 'react';
import { errorText, invoke } from '../host/core';
import { redactUrlsInText } from '../records/api/errors';
import { relaunch } from '../host/process';
import { check, downloadAndInstall as hostDownloadAndInstall, type DownloadEvent, type UpdateInfo } from '../host/updater';

export const LAST_CHECKED_KEY = 'qlmr.updater.lastCheckedAt';
export const CHECK_INTERVAL_MS = 12 * 60 * 60 * 1000;
export const STARTUP_DELAY_MS = 2500;

export type UpdateStatus = 'idle' | 'checking' | 'up_to_date' | 'available' | 'downloading' | 'ready' | 'error';

/** The step whose failure `error` tells. */
export type UpdateStep = 'check' | 'download' | 'restart';

export interface DownloadProgress {
  /** Bytes received so far. */
  downloaded: number;
  /** Size of the package, when the server told it. */
  total: number | null;
}

export interface UpdateState {
  status: UpdateStatus;
  /** The offered update, kept from the check that found it. */
  update: UpdateInfo | null;
  progress: DownloadProgress;
  /** The technical text of the last failure (addresses cut at their query string); pages say `failedStep` in words. */
  error: string | null;
  failedStep: UpdateStep | null;
  toastOpen: boolean;
}

export interface UpdateContext extends UpdateState {
  /** True while an update is available, downloading or ready. */
  hasUpdate: boolean;
  /** A copy without an installation; it is not updated in place (manual download links instead). */
  isPortable: boolean;
  /** Progress in per cent, or null while the size is unknown. */
  percent: number | null;
  /** Time of the last check in ms, as stored. */
  lastCheckedAt: number | null;
  /** When the next automatic check is due, in ms. */
  nextCheckAt: number | null;
  checkForUpdates: () => Promise<void>;
  downloadAndInstall: () => Promise<void>;
  restart: () => Promise<void>;
  openToast: () => void;
  dismissToast: () => void;
}

export const UpdateContextObject = createContext<UpdateContext | null>(null);

type Action =
  | { type: 'checking' }
  | { type: 'checked'; update: UpdateInfo | null; openToast: boolean }
  | { type: 'failed'; step: 'check' | 'download'; error: string }
  | { type: 'downloading' }
  | { type: 'progress'; event: DownloadEvent }
  | { type: 'installed' }
  | { type: 'restartFailed'; error: string }
  | { type: 'toast'; open: boolean };

const INITIAL: UpdateState = { status: 'idle', update: null, progress: { downloaded: 0, total: null }, error: null, failedStep: null, toastOpen: false };

const CLEAR = { error: null, failedStep: null } as const;

export function updateReducer(state: UpdateState, action: Action): UpdateState {
  switch (action.type) {
    case 'checking':
      return { ...state, ...CLEAR, status: 'checking' };
    case 'checked':
      return action.update
        ? { ...state, ...CLEAR, status: 'available', update: action.update, toastOpen: state.toastOpen || action.openToast }
        : { ...state, ...CLEAR, status: 'up_to_date', update: null, toastOpen: false };
    case 'failed':
      return { ...state, status: 'error', error: action.error, failedStep: action.step };
    case 'downloading':
      return { ...state, ...CLEAR, status: 'downloading', progress: { downloaded: 0, total: null } };
    case 'progress': {
      const e = action.event;
      if (e.event === 'Started') return { ...state, progress: { downloaded: 0, total: e.contentLength ?? null } };
      if (e.event === 'Progress') return { ...state, progress: { ...state.progress, downloaded: state.progress.downloaded + e.chunkLength } };
      return state;
    }
    case 'installed':
      return { ...state, ...CLEAR, status: 'ready' };
    case 'restartFailed':
      return { ...state, error: action.error, failedStep: 'restart' };
    case 'toast':
      return { ...state, toastOpen: action.open };
  }
}

/** A failure as it goes to the log: its text, every address in it cut at its query string. */
function failureText(err: unknown): string {
  return redactUrlsInText(errorText(err));
}

export function readLastCheckedAt(): number | null {
  try {
    const value = Number(window.localStorage.getItem(LAST_CHECKED_KEY));
    return Number.isFinite(value) && value > 0 ? value : null;
  } catch {
    return null;
  }
}

function storeLastCheckedAt(at: number): void {
  try {
    window.localStorage.setItem(LAST_CHECKED_KEY, String(at));
  } catch {
    // The next start checks again after its delay all the same.
  }
}

/** How long until the next automatic check is due, from the stored last check. */
export function delayUntilNextCheck(now: number, lastCheckedAt: number | null): number {
  if (lastCheckedAt === null) return CHECK_INTERVAL_MS;
  // A stored time in the future (a clock set back) waits one interval at most.
  return Math.min(CHECK_INTERVAL_MS, Math.max(0, lastCheckedAt + CHECK_INTERVAL_MS - now));
}

export interface UpdateProviderProps {
  children?: ReactNode;
  startupDelayMs?: number;
}

export function UpdateProvider({ children, startupDelayMs = STARTUP_DELAY_MS }: UpdateProviderProps) {
  const [state, dispatch] = useReducer(updateReducer, INITIAL);
  const [isPortable, setIsPortable] = useState(false);
  const [lastCheckedAt, setLastCheckedAt] = useState<number | null>(readLastCheckedAt);
  const [nextCheckAt, setNextCheckAt] = useState<number | null>(null);

  const stateRef = useRef(state);
  stateRef.current = state;
  const portableRef = useRef(isPortable);
  portableRef.current = isPortable;
  const alive = useRef(false);
  const busy = useRef(false);
  const nextTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const runCheck = useCallback(async (automatic: boolean) => {
    const status = stateRef.current.status;
    if (busy.current || status === 'downloading' || status === 'ready') return;
    busy.current = true;
    const now = Date.now();
    storeLastCheckedAt(now);
    setLastCheckedAt(now);
    scheduleRef.current();
    dispatch({ type: 'checking' });
    try {
      const update = await check();
      if (alive.current) dispatch({ type: 'checked', update, openToast: automatic });
    } catch (err) {
      const error = failureText(err);
      console.error('检查更新失败:', error);
      if (alive.current) dispatch({ type: 'failed', step: 'check', error });
    } finally {
      busy.current = false;
    }
  }, []);

  // Arms the timer for the next automatic check from the stored time; when it fires early because
  // the other window checked meanwhile, it waits again.
  const schedule = useCallback(() => {
    if (!alive.current) return;
    clearTimeout(nextTimer.current);
    const delay = delayUntilNextCheck(Date.now(), readLastCheckedAt());
    setNextCheckAt(Date.now() + delay);
    nextTimer.current = setTimeout(() => {
      const stored = readLastCheckedAt();
      setLastCheckedAt(stored);
      if (delayUntilNextCheck(Date.now(), stored) > 0) schedule();
      // A check that runs re-arms the timer itself; one skipped during a download is re-armed if
      // the download fails, and after 'ready' only the restart is left.
      else void runCheck(true);
    }, delay);
  }, [runCheck]);
  const scheduleRef = useRef(schedule);
  scheduleRef.current = schedule;

  useEffect(() => {
    alive.current = true;
    invoke<boolean>('is_portable').then(
      (answer) => alive.current && setIsPortable(answer !== false),
      () => alive.current && setIsPortable(true),
    );
    const first = setTimeout(() => void runCheck(true), startupDelayMs);
    return () => {
      alive.current = false;
      clearTimeout(first);
      clearTimeout(nextTimer.current);
    };
  }, [runCheck, startupDelayMs]);

  // A check that came due during a download was skipped: re-arm once the failure is rendered, so
  // that the check no longer sees 'downloading'. After a failed check this keeps the same due time.
  useEffect(() => {
    if (state.status === 'error') schedule();
  }, [state.status, schedule]);

  const checkForUpdates = useCallback(() => runCheck(false), [runCheck]);

  const downloadAndInstall = useCallback(async () => {
    if (stateRef.current.status !== 'available' || portableRef.current || busy.current) return;
    busy.current = true;
    dispatch({ type: 'downloading' });
    try {
      await hostDownloadAndInstall((event) => alive.current && dispatch({ type: 'progress', event }));
      if (alive.current) dispatch({ type: 'installed' });
    } catch (err) {
      const error = failureText(err);
      console.error('下载更新失败:', error);
      if (alive.current) dispatch({ type: 'failed', step: 'download', error });
    } finally {
      busy.current = false;
    }
  }, []);

  const restart = useCallback(async () => {
    try {
      await relaunch();
    } catch (err) {
      const error = failureText(err);
      console.error('重启失败:', error);
      if (alive.current) dispatch({ type: 'restartFailed', error });
    }
  }, []);

  const openToast = useCallback(() => dispatch({ type: 'toast', open: true }), []);
  const dismissToast = useCallback(() => dispatch({ type: 'toast', open: false }), []);

  const value = useMemo<UpdateContext>(() => {
    const { total, downloaded } = state.progress;
    return {
      ...state,
      hasUpdate: state.status === 'available' || state.status === 'downloading' || state.status === 'ready',
      isPortable,
      percent: total ? Math.min(100, Math.round((downloaded / total) * 100)) : state.status === 'ready' ? 100 : null,
      lastCheckedAt,
      nextCheckAt,
      checkForUpdates,
      downloadAndInstall,
      restart,
      openToast,
      dismissToast,
    };
  }, [state, isPortable, lastCheckedAt, nextCheckAt, checkForUpdates, downloadAndInstall, restart, openToast, dismissToast]);

  return <UpdateContextObject.Provider value={value}>{children}</UpdateContextObject.Provider>;
}
