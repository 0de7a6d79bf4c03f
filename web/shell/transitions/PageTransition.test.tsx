import { act, cleanup, render } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pickVariant, TRANSITION_VARIANTS } from './machine';
import { PageTransition } from './PageTransition';

// Pages record when they are mounted, so a page that was "never drawn" can be told apart from one
// that flashed for a frame.
const mounted: string[] = [];
function Page({ name, text = name }: { name: string; text?: string }) {
  useEffect(() => {
    mounted.push(name);
  }, [name]);
  return <p>{text}</p>;
}

let reduce = false;
const mediaListeners = new Set<(e: { matches: boolean }) => void>();
function stubReducedMotion() {
  vi.stubGlobal('matchMedia', (query: string) => ({
    get matches() {
      return query === '(prefers-reduced-motion: reduce)' && reduce;
    },
    media: query,
    addEventListener: (_: string, fn: (e: { matches: boolean }) => void) => mediaListeners.add(fn),
    removeEventListener: (_: string, fn: (e: { matches: boolean }) => void) => mediaListeners.delete(fn),
  }));
}

// The keys the transition reports as drawn.
const drawnKeys: string[] = [];
const onPageDrawn = (key: string) => drawnKeys.push(key);

function setup(first = 'A') {
  const view = render(
    <PageTransition locationKey={`/${first}`} className="extra" onPageDrawn={onPageDrawn}>
      <Page name={first} />
    </PageTransition>,
  );
  const block = () => view.container.firstElementChild as HTMLElement;
  return {
    go(name: string, text?: string) {
      view.rerender(
        <PageTransition locationKey={`/${name}`} className="extra" onPageDrawn={onPageDrawn}>
          <Page name={name} text={text} />
        </PageTransition>,
      );
    },
    text: () => block().textContent,
    classes: () => block().className,
    phase: () => block().dataset.phase,
    variant: () => TRANSITION_VARIANTS.find((v) => block().classList.contains(`vk-page-transition--${v}`)),
    unmount: view.unmount,
  };
}

const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));
// Each phase's timer is set once the phase before it has been drawn.
const finishTransition = () => {
  advance(160);
  advance(240);
};

beforeEach(() => {
  vi.useFakeTimers();
  mounted.length = 0;
  drawnKeys.length = 0;
  reduce = false;
  mediaListeners.clear();
  stubReducedMotion();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('PageTransition', () => {
  it('keeps the old page through the exit, draws the new one for the enter, then settles', () => {
    const t = setup();
    expect(t.classes()).toBe('vk-page-transition extra');
    t.go('B');
    expect(t.text()).toBe('A');
    expect(t.phase()).toBe('exit');
    expect(t.classes()).toContain('vk-page-transition--exit');
    const variant = t.variant();
    expect(variant).toBeDefined();
    advance(159);
    expect(t.text()).toBe('A');
    advance(1);
    expect(t.text()).toBe('B');
    expect(t.classes()).toContain('vk-page-transition--enter');
    expect(t.variant()).toBe(variant);
    advance(239);
    expect(t.phase()).toBe('enter');
    advance(1);
    expect(t.classes()).toBe('vk-page-transition extra');
    expect(mounted).toEqual(['A', 'B']);
  });

  it('restarts the exit from the shown page when a second navigation comes 100 ms later', () => {
    const t = setup();
    t.go('B');
    const first = t.variant();
    advance(100);
    t.go('C');
    expect(t.text()).toBe('A');
    expect(t.phase()).toBe('exit');
    expect(t.variant()).not.toBe(first);
    advance(159);
    expect(t.text()).toBe('A');
    advance(1);
    expect(t.text()).toBe('C');
    advance(240);
    expect(t.phase()).toBe('idle');
    expect(mounted).toEqual(['A', 'C']);
  });

  it('ends on A, settled, after A → B → A within the exit time', () => {
    const t = setup();
    t.go('B');
    advance(80);
    t.go('A', 'A again');
    expect(t.text()).toBe('A again');
    expect(t.phase()).toBe('idle');
    advance(1000);
    expect(t.text()).toBe('A again');
    expect(t.classes()).toBe('vk-page-transition extra');
    expect(mounted).toEqual(['A']);
    // A is the settled page: going to B again plays a whole transition.
    t.go('B');
    expect(t.phase()).toBe('exit');
    finishTransition();
    expect(t.text()).toBe('B');
    expect(t.phase()).toBe('idle');
  });

  it('plays a transition back to A when A is asked for during the enter of B', () => {
    const t = setup();
    t.go('B');
    advance(200);
    expect(t.text()).toBe('B');
    t.go('A');
    expect(t.phase()).toBe('exit');
    expect(t.text()).toBe('B');
    advance(160);
    expect(t.text()).toBe('A');
    advance(240);
    expect(t.phase()).toBe('idle');
    // Settled on A: a render of A with new content is drawn at once, without a transition.
    t.go('A', 'A refreshed');
    expect(t.text()).toBe('A refreshed');
    expect(t.phase()).toBe('idle');
  });

  it('draws new content of the same page at once', () => {
    const t = setup();
    t.go('A', 'A v2');
    expect(t.text()).toBe('A v2');
    expect(t.phase()).toBe('idle');
    expect(vi.getTimerCount()).toBe(0);
  });

  it('never uses the same variant twice in a row', () => {
    const t = setup();
    let previous: string | undefined;
    for (let i = 0; i < 30; i++) {
      t.go(i % 2 ? 'A' : 'B');
      const v = t.variant();
      expect(v).toBeDefined();
      expect(v).not.toBe(previous);
      previous = v;
      finishTransition();
      expect(t.phase()).toBe('idle');
    }
  });

  it('tells the key of each new page once it is drawn, never of one skipped or kept', () => {
    const t = setup();
    t.go('B');
    advance(159);
    expect(drawnKeys).toEqual([]);
    advance(1);
    expect(drawnKeys).toEqual(['/B']);
    advance(240);
    t.go('C');
    advance(100);
    t.go('D');
    finishTransition();
    expect(drawnKeys).toEqual(['/B', '/D']);
    // D → A → D within the exit time: D stays on screen.
    t.go('A');
    advance(80);
    t.go('D', 'D again');
    advance(1000);
    t.go('D', 'D v3');
    expect(drawnKeys).toEqual(['/B', '/D']);
  });

  it('cancels its timers on unmount', () => {
    const t = setup();
    t.go('B');
    expect(vi.getTimerCount()).toBe(1);
    t.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  describe('under reduced motion', () => {
    it('shows the new page in the same render and never sets a phase class', () => {
      reduce = true;
      const t = setup();
      const seen: string[] = [];
      const observer = new MutationObserver(() => seen.push(document.body.innerHTML));
      observer.observe(document.body, { subtree: true, attributes: true, childList: true, characterData: true });
      t.go('B');
      expect(t.text()).toBe('B');
      t.go('C');
      expect(t.text()).toBe('C');
      expect(drawnKeys).toEqual(['/B', '/C']);
      advance(1000);
      observer.disconnect();
      expect(seen.join('')).not.toMatch(/vk-page-transition--/);
      expect(mounted).toEqual(['A', 'B', 'C']);
    });

    it('cuts a running transition short when the preference turns on', () => {
      const t = setup();
      t.go('B');
      expect(t.phase()).toBe('exit');
      reduce = true;
      act(() => mediaListeners.forEach((fn) => fn({ matches: true })));
      expect(t.text()).toBe('B');
      expect(t.phase()).toBe('idle');
      advance(1000);
      expect(t.text()).toBe('B');
    });
  });
});

describe('pickVariant', () => {
  it.each([
    [null, 0, 'fade-slide'],
    [null, 0.5, 'fade-scale'],
    [null, 0.99, 'fade-blur'],
    ['fade-slide', 0.1, 'fade-scale'],
    ['fade-scale', 0.4, 'fade-blur'],
    ['fade-blur', 0.9, 'fade-slide'],
    ['fade-slide', 0.9, 'fade-blur'],
  ] as const)('after %s with random %d picks %s', (previous, r, expected) => {
    expect(pickVariant(previous, () => r)).toBe(expected);
  });
});
