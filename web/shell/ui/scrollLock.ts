import { useEffect } from 'react';

// One lock for the whole page: overlays open and close in any order, so the body's own overflow is
// saved when the first lock is taken and put back only when the last one is released.
const holders = new Set<symbol>();
let savedOverflow = '';

/** Locks page scrolling until the returned release is called (calling it again does nothing). */
export function lockPageScroll(): () => void {
  const token = Symbol('scroll-lock');
  if (holders.size === 0) {
    savedOverflow = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
  }
  holders.add(token);
  return () => {
    if (!holders.delete(token)) return;
    if (holders.size === 0) document.body.style.overflow = savedOverflow;
  };
}

/** Holds the page scroll lock while `active` is true. */
export function useScrollLock(active: boolean): void {
  useEffect(() => (active ? lockPageScroll() : undefined), [active]);
}
