import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Popover, type PopoverProps } from './Popover';

let anchor: HTMLButtonElement;
let rect: { left: number; top: number; right: number; bottom: number; width: number };
let measured: ReturnType<typeof vi.fn>;
const onOpenChange = vi.fn();

function show(props: Partial<PopoverProps> = {}) {
  const ui = (p: Partial<PopoverProps>) => (
    <Popover open anchorEl={anchor} onOpenChange={onOpenChange} {...p}>
      <button type="button">inside</button>
    </Popover>
  );
  const result = render(ui(props));
  return { ...result, update: (p: Partial<PopoverProps>) => result.rerender(ui({ ...props, ...p })) };
}

const panel = () => screen.queryByRole('dialog');

beforeEach(() => {
  vi.useFakeTimers();
  onOpenChange.mockReset();
  anchor = document.createElement('button');
  anchor.innerHTML = '<span data-testid="anchor-child">v</span>';
  document.body.appendChild(anchor);
  rect = { left: 100, top: 100, right: 300, bottom: 140, width: 200 };
  measured = vi.fn(() => ({ ...rect, x: rect.left, y: rect.top, height: rect.bottom - rect.top, toJSON() {} }) as DOMRect);
  anchor.getBoundingClientRect = measured as unknown as () => DOMRect;
});
afterEach(() => {
  cleanup();
  anchor.remove();
  vi.useRealTimers();
});

describe('Popover', () => {
  it('is placed on the body beside its anchor before it is first drawn', () => {
    show({ matchAnchorWidth: true });
    const el = panel()!;
    expect(el.parentElement).toBe(document.body);
    expect(el.getAttribute('aria-modal')).toBe('false');
    expect(el.style).toMatchObject({ zIndex: '9999', top: '148px', left: '100px', width: '200px' });
  });

  it('shows nothing without an anchor', () => {
    show({ anchorEl: null });
    expect(panel()).toBeNull();
  });

  it('asks to close on Escape and on a press outside, not on a press on the anchor or inside', () => {
    show();
    fireEvent.pointerDown(screen.getByTestId('anchor-child'));
    fireEvent.pointerDown(screen.getByText('inside'));
    expect(onOpenChange).not.toHaveBeenCalled();
    fireEvent.pointerDown(document.body);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onOpenChange.mock.calls).toEqual([[false], [false]]);
  });

  it('fades out for 160 ms at its last position, and a reopen within that time keeps the panel', () => {
    const { update } = show();
    const first = panel()!;
    update({ open: false });
    expect(first.dataset.state).toBe('closed');
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onOpenChange).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(100));
    update({ open: true });
    act(() => vi.advanceTimersByTime(200));
    expect(panel()).toBe(first);
    expect(first.dataset.state).toBe('open');
    update({ open: false });
    act(() => vi.advanceTimersByTime(159));
    expect(panel()).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(panel()).toBeNull();
  });

  it('follows scrolling and resizing at most once per frame, and not at all while closed', () => {
    const { update } = show();
    const scroller = document.createElement('div');
    document.body.appendChild(scroller);
    const before = measured.mock.calls.length;
    rect = { left: 100, top: 50, right: 300, bottom: 90, width: 200 };
    for (let i = 0; i < 5; i++) fireEvent.scroll(scroller);
    fireEvent(window, new Event('resize'));
    expect(measured.mock.calls.length).toBe(before);
    act(() => vi.advanceTimersByTime(20));
    expect(measured.mock.calls.length).toBe(before + 1);
    expect(panel()!.style.top).toBe('98px');

    update({ open: false });
    const closedAt = measured.mock.calls.length;
    fireEvent.scroll(scroller);
    act(() => vi.advanceTimersByTime(20));
    expect(measured.mock.calls.length).toBe(closedAt);
    scroller.remove();
  });

  it('recomputes at once when a placement property changes while open', () => {
    const { update } = show();
    update({ placement: 'bottom-end' });
    expect(panel()!.style).toMatchObject({ right: `${window.innerWidth - 300}px`, left: '' });
  });

  it('flips above when the room below is short', () => {
    // window 768 px high: 188 px free below, 500 above
    rect = { left: 100, top: 520, right: 300, bottom: 560, width: 200 };
    show();
    expect(panel()!.dataset.side).toBe('top');
    expect(panel()!.style).toMatchObject({ bottom: '256px', maxHeight: '500px', top: '' });
  });
});
