import { invoke } from './core';

export interface DialogFilter {
  name: string;
  /** Without the dot: "json", "vaskmoorgacha.json". */
  extensions: string[];
}

export interface SaveDialogOptions {
  /** A file name (proposed in the Downloads folder) or an absolute path. */
  defaultPath?: string;
  filters?: DialogFilter[];
  title?: string;
}

/** Asks the user where to save; answers the chosen absolute path, or null when cancelled. The chosen file may then be written. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|save', { options });
}
