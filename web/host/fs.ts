import { invoke } from './core';

// A file of the page's making reaches the host as a staged file, part by part while it is still
// being made, so that neither the page nor the host holds all of it. Each part goes as a blob
// whose bytes come through the web engine's download path rather than as a message over the
// bridge.

// The host keeps a blob's bytes until the blob's object is collected, which for one of the
// window's own may be long after the part is written. So the parts' blobs are made by a worker,
// whose objects all go when it is ended: each makes a few megabytes of parts and is then replaced.
const MAKER = 'onmessage = (e) => postMessage(URL.createObjectURL(new Blob([e.data])));';
const MAKER_BYTES = 4 << 20;
let makerAddress: string | null = null;

function newMaker(): Worker {
  makerAddress ??= URL.createObjectURL(new Blob([MAKER], { type: 'text/javascript' }));
  return new Worker(makerAddress);
}

/** A staged file of the host's, its parts added one after the other; close() once it is done with. */
export class StagedFile {
  /** Its name, once the first part is in. */
  name: string | undefined;
  private maker: Worker | null = null;
  private made = 0;

  /** Adds the part's bytes to the end. The part's buffer, of its bytes alone, is handed over. */
  async add(part: Uint8Array<ArrayBuffer>): Promise<void> {
    if (this.made + part.length > MAKER_BYTES && this.made > 0) {
      // The next maker starts while this part waits to be made.
      this.maker?.terminate();
      this.maker = newMaker();
      this.made = 0;
    }
    const maker = (this.maker ??= newMaker());
    this.made += part.length;
    const address = await new Promise<string>((resolve, reject) => {
      maker.onmessage = (e: MessageEvent<string>) => resolve(e.data);
      maker.onerror = (e) => reject(new Error(`a part could not be made: ${e.message}`));
      maker.postMessage(part, [part.buffer]);
    });
    const { name } = this;
    this.name = await invoke<string>('plugin:fs|stage_file', name === undefined ? { blob: address } : { blob: address, stage: name });
  }

  /** Lets the last parts' blobs go. */
  close(): void {
    this.maker?.terminate();
    this.maker = null;
  }
}

/**
 * Puts a staged file, every part of it answered, at the path, creating or replacing the file; the
 * staged file is gone afterwards. The absolute path must lie in the file scope (Downloads,
 * Documents, the program's own folders, or a file chosen in the save dialog); otherwise the call
 * rejects with "forbidden path: " + path. The file is replaced only once it is complete.
 */
export async function writeStagedFile(path: string, stage: string): Promise<void> {
  await invoke('plugin:fs|write_file', { path, stage });
}

/** Removes a staged file that will not be written. */
export async function dropStagedFile(stage: string): Promise<void> {
  await invoke('plugin:fs|drop_staged', { stage });
}
