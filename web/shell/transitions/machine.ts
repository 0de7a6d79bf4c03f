// The page transition as a state machine, kept apart from React so its rules can be read and
// tested on their own. A change of page runs exit (the old page stays drawn) → enter (the new page
// is drawn) → idle (the new key is settled).

export type TransitionPhase = 'idle' | 'exit' | 'enter';
export type TransitionVariant = 'fade-slide' | 'fade-scale' | 'fade-blur';

export const TRANSITION_VARIANTS: readonly TransitionVariant[] = ['fade-slide', 'fade-scale', 'fade-blur'];
export const EXIT_PHASE_MS = 160;
export const ENTER_PHASE_MS = 240;

export interface TransitionState<Page> {
  phase: TransitionPhase;
  variant: TransitionVariant;
  /** The key of the newest page asked for. */
  targetKey: string;
  /** The key of the last page whose transition finished. */
  settledKey: string;
  /** The page that leaves, drawn during the exit phase in place of the new one. */
  leaving: Page | null;
  /** Bumped on every change that cancels pending timers; a timer of an older generation does nothing. */
  generation: number;
}

/** Uniformly random, but never the variant of the transition before. */
export function pickVariant(previous: TransitionVariant | null, random: () => number = Math.random): TransitionVariant {
  const n = TRANSITION_VARIANTS.length;
  const index = Math.min(n - 1, Math.floor(random() * n));
  const picked = TRANSITION_VARIANTS[index];
  return picked === previous ? TRANSITION_VARIANTS[(index + 1) % n] : picked;
}

export function initialTransition<Page>(key: string, random?: () => number): TransitionState<Page> {
  return { phase: 'idle', variant: pickVariant(null, random), targetKey: key, settledKey: key, leaving: null, generation: 0 };
}

/**
 * A new location key (or a change of the reduced-motion flag) arrives; `drawn` is the page on
 * screen right now. Answers the same object when nothing changes.
 */
export function changePage<Page>(
  s: TransitionState<Page>,
  key: string,
  reduced: boolean,
  drawn: Page,
  random?: () => number,
): TransitionState<Page> {
  const generation = s.generation + 1;
  if (key === s.targetKey) {
    // The same page again: its new content is drawn as it is; only reduced motion cuts a running
    // transition short.
    if (reduced && s.phase !== 'idle') return { ...s, phase: 'idle', settledKey: key, leaving: null, generation };
    return s;
  }
  if (s.phase === 'exit' && key === s.settledKey) {
    // Back to the page that is still on screen (A → B → A within the exit time): it stays, and the
    // pending swap to B is dropped so B can never replace it afterwards.
    return { ...s, phase: 'idle', targetKey: key, leaving: null, generation };
  }
  if (reduced) return { ...s, phase: 'idle', targetKey: key, settledKey: key, leaving: null, generation };
  return {
    ...s,
    phase: 'exit',
    variant: pickVariant(s.variant, random),
    targetKey: key,
    // A change during the exit keeps the page that was leaving; the skipped target is never drawn.
    leaving: s.phase === 'exit' ? s.leaving : drawn,
    generation,
  };
}

/** The exit time of `generation` is over: the new page is drawn. */
export function exitDone<Page>(s: TransitionState<Page>, generation: number): TransitionState<Page> {
  if (s.generation !== generation || s.phase !== 'exit') return s;
  return { ...s, phase: 'enter', leaving: null };
}

/** The enter time of `generation` is over: the new page is settled. */
export function enterDone<Page>(s: TransitionState<Page>, generation: number): TransitionState<Page> {
  if (s.generation !== generation || s.phase !== 'enter') return s;
  return { ...s, phase: 'idle', settledKey: s.targetKey };
}
