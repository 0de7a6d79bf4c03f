import { useEffect, useRef, useState } from 'react';

export { useReducedMotion } from '../../shell/transitions/useReducedMotion';

/**
 * The value an animated fill shows: 0 when the component is created, the target from the next
 * animation frame on, so that the width transition plays; at once under reduced motion.
 */
export function useDeferredFill(target: number, reduced: boolean): number {
  const [shown, setShown] = useState(reduced ? target : 0);
  useEffect(() => {
    if (reduced) {
      setShown(target);
      return;
    }
    const frame = requestAnimationFrame(() => setShown(target));
    return () => cancelAnimationFrame(frame);
  }, [target, reduced]);
  return shown;
}

const COUNT_UP_MS = 700;

const easeOutCubic = (t: number) => 1 - (1 - t) ** 3;

/**
 * A number that counts from what it shows towards each new value over 700 ms (ease-out cubic),
 * starting from 0 when created; at once under reduced motion.
 */
export function useCountUp(value: number, reduced: boolean, duration = COUNT_UP_MS): number {
  const [shown, setShown] = useState(0);
  const shownRef = useRef(0);
  useEffect(() => {
    const show = (n: number) => {
      shownRef.current = n;
      setShown(n);
    };
    if (reduced) {
      show(value);
      return;
    }
    const from = shownRef.current;
    let start: number | null = null;
    let frame = 0;
    const step = (now: number) => {
      start ??= now;
      const t = Math.min((now - start) / duration, 1);
      show(Math.round(from + (value - from) * easeOutCubic(t)));
      if (t < 1) frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [value, reduced, duration]);
  return shown;
}
