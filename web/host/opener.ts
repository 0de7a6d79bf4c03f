import { invoke } from './core';

/** Opens an address with the system's default handler (http, https, mailto and tel only). */
export function openUrl(url: string): Promise<void> {
  return invoke('plugin:opener|open_url', { url });
}

/** Shows a file in its folder in the system's file manager. */
export function revealItemInDir(path: string): Promise<void> {
  return invoke('plugin:opener|reveal_item_in_dir', { paths: [path] });
}
