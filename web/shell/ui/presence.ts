import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { EXIT_MS } from './layers';

/**
 * Whether an overlay should be in the page: on as soon as `open` is true, off `exitMs` after it
 * turned false. Reopening within that time keeps it (the pending turn-off is dropped).
 */
export function usePresence(open: boolean, exitMs: number = EXIT_MS): boolean {
  const [mounted, setMounted] = useState(open);
  if (open && !mounted) setMounted(true);
  useEffect(() => {
    if (open) return;
    const timer = setTimeout(() => setMounted(false), exitMs);
    return () => clearTimeout(timer);
  }, [open, exitMs]);
  return open || mounted;
}

/** A document-level key-down handler that exists only while `active`; always calls the latest handler. */
export function useDocumentKeyDown(active: boolean, handler: (event: KeyboardEvent) => void): void {
  const latest = useRef(handler);
  useLayoutEffect(() => {
    latest.current = handler;
  });
  useEffect(() => {
    if (!active) return;
    const onKeyDown = (event: KeyboardEvent) => latest.current(event);
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, [active]);
}
