import { invoke } from './core';

/**
 * Writes a blob's bytes, creating or replacing the file. The absolute path must lie in the file
 * scope (Downloads, Documents, the program's own folders, or a file chosen in the save dialog);
 * otherwise the call rejects with "forbidden path: " + path. The bytes reach the host through the
 * web engine's download path rather than as one message over the bridge, and the file is replaced
 * only once all of them have arrived.
 */
export async function writeBlobFile(path: string, blob: Blob): Promise<void> {
  const address = URL.createObjectURL(blob);
  try {
    await invoke('plugin:fs|write_file', { path, blob: address });
  } finally {
    URL.revokeObjectURL(address);
  }
}
