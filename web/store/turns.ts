// Turns given back between slices of long work, so that no single task holds the thread.

/** After the tasks already queued (input, rendering, messages). */
export const nextTask = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

/**
 * A turn for the page by a message to itself: unlike a chain of timers, never held back to a
 * minimum delay. Resolves at once where there are no message channels.
 */
export function yieldToPage(): Promise<void> {
  if (typeof MessageChannel === 'undefined') return Promise.resolve();
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** Between slices of long work: a result nobody waits for any more stops being made. */
export function stopIfAborted(signal?: AbortSignal): void {
  if (signal?.aborted) throw signal.reason;
}
