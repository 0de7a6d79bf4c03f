import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EXIT_MS } from '../../shell/ui';
import { chooseTooltipPlacement, HelpTooltip } from './HelpTooltip';
import './testing';

const TEXT = '计算方式可能和实际情况有出入，仅供参考。';

function rectAt(right: number) {
  return () => ({ left: right - 16, right, top: 300, bottom: 316, width: 16, height: 16, x: right - 16, y: 300, toJSON() {} }) as DOMRect;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal('innerWidth', 1000);
  vi.stubGlobal('innerHeight', 800);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('chooseTooltipPlacement', () => {
  it.each([
    [661, 'top-end'],
    [660, 'top-start'],
    [100, 'top-start'],
  ])('a button whose right edge is at %i of 1000 px opens %s', (right, placement) => {
    const button = document.createElement('button');
    button.getBoundingClientRect = rectAt(right);
    expect(chooseTooltipPlacement(button)).toBe(placement);
  });

  it('without a button it is top-start', () => expect(chooseTooltipPlacement(null)).toBe('top-start'));
});

describe('HelpTooltip', () => {
  function setup() {
    render(<HelpTooltip text={TEXT} />);
    const button = screen.getByRole('button', { name: TEXT });
    button.getBoundingClientRect = rectAt(900);
    return button;
  }
  const tooltip = () => screen.queryByRole('dialog');

  it('opens on hover at the placement for its position and closes 120 ms after the pointer leaves', () => {
    const button = setup();
    fireEvent.mouseEnter(button);
    expect(tooltip()!.textContent).toBe(TEXT);
    expect(tooltip()!.getAttribute('data-side')).toBe('top');
    // Anchored by its right edge: the end placement for a button near the right border.
    expect(tooltip()!.style.right).not.toBe('');
    fireEvent.mouseLeave(button);
    act(() => vi.advanceTimersByTime(119));
    expect(tooltip()!.getAttribute('data-state')).toBe('open');
    act(() => vi.advanceTimersByTime(1));
    expect(tooltip()!.getAttribute('data-state')).toBe('closed');
    act(() => vi.advanceTimersByTime(EXIT_MS));
    expect(tooltip()).toBeNull();
  });

  it('stays open while the pointer moves into the tooltip, and closes after leaving it', () => {
    const button = setup();
    fireEvent.mouseEnter(button);
    fireEvent.mouseLeave(button);
    act(() => vi.advanceTimersByTime(100));
    fireEvent.mouseEnter(tooltip()!.firstElementChild!);
    act(() => vi.advanceTimersByTime(500));
    expect(tooltip()!.getAttribute('data-state')).toBe('open');
    fireEvent.mouseLeave(tooltip()!.firstElementChild!);
    act(() => vi.advanceTimersByTime(120));
    act(() => vi.advanceTimersByTime(EXIT_MS));
    expect(tooltip()).toBeNull();
  });

  it('opens on focus and closes with Escape', () => {
    const button = setup();
    fireEvent.focus(button);
    expect(tooltip()).not.toBeNull();
    fireEvent.keyDown(document, { key: 'Escape' });
    act(() => vi.advanceTimersByTime(EXIT_MS));
    expect(tooltip()).toBeNull();
  });
});
