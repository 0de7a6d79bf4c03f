import { invoke } from './core';
import { listen } from './event';

/** An update the host's updater offers: a version newer than the running one. */
export interface UpdateInfo {
  available: true;
  currentVersion: string;
  version: string;
  /** Publication date as the manifest gives it, or null. */
  date: string | null;
  /** Release notes, or null. */
  body: string | null;
}

/** Progress of a download, in order: Started once, Progress per received chunk, Finished once. */
export type DownloadEvent =
  | { event: 'Started'; contentLength: number | null }
  | { event: 'Progress'; chunkLength: number }
  | { event: 'Finished' };

/** The host event that carries DownloadEvent payloads to the window that asked for the install. */
export const UPDATER_PROGRESS_EVENT = 'qlmr://updater-progress';

/** Asks the configured endpoint for the latest version; null when it is not newer than this one. */
export function check(): Promise<UpdateInfo | null> {
  return invoke<UpdateInfo | null>('plugin:updater|check');
}

/**
 * Downloads the update the last check found, verifies its signature and installs it; resolves
 * once installed (the new version runs after a restart). Rejects with the host's reason when the
 * package is refused; nothing is installed then.
 */
export async function downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
  const unlisten = onEvent ? await listen<DownloadEvent>(UPDATER_PROGRESS_EVENT, (m) => onEvent(m.payload)) : undefined;
  try {
    await invoke('plugin:updater|download_and_install');
  } finally {
    unlisten?.();
  }
}
