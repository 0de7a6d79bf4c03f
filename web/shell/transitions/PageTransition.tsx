import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { cx } from '../ui';
import { ENTER_PHASE_MS, EXIT_PHASE_MS, changePage, enterDone, exitDone, initialTransition, type TransitionState } from './machine';
import { useReducedMotion } from './useReducedMotion';

export interface PageTransitionProps {
  children: ReactNode;
  /** A new value means a new page. */
  locationKey: string;
  className?: string;
  /** Told the key of each new page once it is drawn (after the exit phase), not of the one leaving. */
  onPageDrawn?: (locationKey: string) => void;
}

/** Plays a short exit and enter animation whenever the location key changes. */
export function PageTransition({ children, locationKey, className, onPageDrawn }: PageTransitionProps) {
  const reduced = useReducedMotion();
  const [state, setState] = useState<TransitionState<ReactNode>>(() => initialTransition(locationKey));
  // What the last commit put on screen: the page that leaves when the key changes.
  const drawnRef = useRef<ReactNode>(children);

  // Decided while rendering, so the new page is never mounted for a frame before its exit starts.
  let current = state;
  const next = changePage(state, locationKey, reduced, drawnRef.current);
  if (next !== state) {
    current = next;
    setState(next);
  }

  const drawn = current.phase === 'exit' ? current.leaving : children;
  useLayoutEffect(() => {
    drawnRef.current = drawn;
  });

  // Outside the exit phase the page on screen is the one asked for last.
  const drawnKeyRef = useRef(locationKey);
  const drawnKey = current.phase === 'exit' ? drawnKeyRef.current : current.targetKey;
  const onPageDrawnRef = useRef(onPageDrawn);
  onPageDrawnRef.current = onPageDrawn;
  useLayoutEffect(() => {
    if (drawnKey === drawnKeyRef.current) return;
    drawnKeyRef.current = drawnKey;
    onPageDrawnRef.current?.(drawnKey);
  }, [drawnKey]);

  const { phase, generation } = state;
  useEffect(() => {
    if (phase === 'exit') {
      const timer = setTimeout(() => setState((s) => exitDone(s, generation)), EXIT_PHASE_MS);
      return () => clearTimeout(timer);
    }
    if (phase === 'enter') {
      const timer = setTimeout(() => setState((s) => enterDone(s, generation)), ENTER_PHASE_MS);
      return () => clearTimeout(timer);
    }
    return undefined;
  }, [phase, generation]);

  return (
    <div
      className={cx(
        'vk-page-transition',
        className,
        current.phase !== 'idle' && `vk-page-transition--${current.phase}`,
        current.phase !== 'idle' && `vk-page-transition--${current.variant}`,
      )}
      data-phase={current.phase}
    >
      {drawn}
    </div>
  );
}
