import { invoke } from './core';

/**
 * Writes text as UTF-8, creating or replacing the file. The absolute path must lie in the file
 * scope (Downloads, Documents, the program's own folders, or a file chosen in the save dialog);
 * otherwise the call rejects with "forbidden path: " + path.
 */
export function writeTextFile(path: string, contents: string): Promise<void> {
  return invoke('plugin:fs|write_text_file', { path, contents });
}
