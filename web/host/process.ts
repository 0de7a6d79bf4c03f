import { invoke } from './core';

export function exit(code = 0): Promise<void> {
  return invoke('plugin:process|exit', { code });
}

/** Starts the executable on disk again (after an installed update) and ends this process. */
export function relaunch(): Promise<void> {
  return invoke('plugin:process|restart');
}
