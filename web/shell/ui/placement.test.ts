import { describe, expect, it } from 'vitest';
import { computePopoverPosition, type PlacementOptions, type PopoverPlacement } from './placement';

const defaults: PlacementOptions = {
  placement: 'bottom-start',
  autoFlip: true,
  offset: 8,
  matchAnchorWidth: false,
  viewportPadding: 12,
};

/** An anchor 100 px wide at `left`, placed so that exactly the given room is free above and below. */
function anchorWithRoom(H: number, above: number, below: number, o = 8, p = 12, left = 50) {
  const top = above + o + p;
  const bottom = H - below - o - p;
  return { left, top, right: left + 100, bottom, width: 100 };
}

describe('popover side and height', () => {
  const H = 800;
  it.each<[PopoverPlacement, boolean, number, number, 'top' | 'bottom', number]>([
    // bottom stays below while 200 px are free there, even with more room above
    ['bottom-start', true, 500, 250, 'bottom', 250],
    ['bottom-start', true, 300, 150, 'top', 300],
    ['bottom-start', true, 100, 150, 'bottom', 160],
    ['bottom-start', true, 150, 150, 'bottom', 160],
    ['bottom-end', true, 500, 199, 'top', 500],
    // top keeps above with 160 px, or when it is the larger side
    ['top-end', true, 120, 100, 'top', 160],
    ['top-end', true, 120, 400, 'bottom', 400],
    ['top-start', true, 160, 600, 'top', 160],
    ['top-start', true, 159, 600, 'bottom', 600],
    // without autoFlip the preferred side holds, the height floor still applies
    ['bottom-start', false, 600, 20, 'bottom', 160],
    ['top-start', false, 20, 600, 'top', 160],
  ])('%s (autoFlip %s) with %i above and %i below opens %s, max height %i', (placement, autoFlip, above, below, side, maxHeight) => {
    const pos = computePopoverPosition(anchorWithRoom(H, above, below), { width: 1000, height: H }, {
      ...defaults,
      placement,
      autoFlip,
    });
    expect({ side: pos.side, maxHeight: pos.maxHeight }).toEqual({ side, maxHeight });
  });

  it('clamps room at zero when the anchor sits outside the window', () => {
    const pos = computePopoverPosition({ left: 0, top: -300, right: 10, bottom: -260, width: 10 }, { width: 800, height: 600 }, defaults);
    expect(pos).toMatchObject({ side: 'bottom', top: 8 - 260, maxHeight: 600 - (-260 + 8) - 12 });
  });
});

describe('popover edges', () => {
  const viewport = { width: 1000, height: 800 };
  it('start alignment keeps the left edge inside the padding', () => {
    const at = (left: number) =>
      computePopoverPosition({ left, top: 100, right: left + 50, bottom: 130, width: 50 }, viewport, defaults).left;
    expect([at(200), at(3), at(995)]).toEqual([200, 12, 988]);
  });

  it('end alignment sets the right edge from the anchor, at least the padding', () => {
    const at = (right: number) =>
      computePopoverPosition({ left: right - 50, top: 100, right, bottom: 130, width: 50 }, viewport, {
        ...defaults,
        placement: 'bottom-end',
      });
    expect(at(900).right).toBe(100);
    expect(at(900)).not.toHaveProperty('left');
    expect(at(995).right).toBe(12);
  });

  it('below sets the top edge, above sets the bottom edge, each kept off the window edge', () => {
    const below = computePopoverPosition({ left: 10, top: 100, right: 60, bottom: 130, width: 50 }, viewport, defaults);
    expect(below).toMatchObject({ side: 'bottom', top: 138 });
    expect(below).not.toHaveProperty('bottom');
    const above = computePopoverPosition({ left: 10, top: 600, right: 60, bottom: 630, width: 50 }, viewport, {
      ...defaults,
      placement: 'top-start',
    });
    expect(above).toMatchObject({ side: 'top', bottom: 208 });
    expect(above).not.toHaveProperty('top');
    const offBottom = computePopoverPosition({ left: 10, top: 790, right: 60, bottom: 799, width: 50 }, viewport, {
      ...defaults,
      autoFlip: false,
    });
    expect(offBottom.top).toBe(788);
    const offTop = computePopoverPosition({ left: 10, top: 850, right: 60, bottom: 880, width: 50 }, viewport, {
      ...defaults,
      placement: 'top-start',
    });
    expect(offTop).toMatchObject({ side: 'top', bottom: 12 });
  });
});

describe('popover width', () => {
  const anchor = { left: 20, top: 40, right: 180, bottom: 70, width: 160 };
  it.each<[Partial<PlacementOptions>, number, number | string | undefined, number]>([
    [{ width: 300, viewportPadding: 16 }, 500, 300, 468],
    [{ width: 300, viewportPadding: 16 }, 260, 240, 240],
    [{ width: 100 }, 1000, 240, 976],
    [{ width: '20rem' }, 1000, '20rem', 976],
    [{ matchAnchorWidth: true }, 1000, 160, 976],
    [{ matchAnchorWidth: true, width: 300 }, 1000, 300, 976],
    [{}, 1000, undefined, 976],
  ])('%j in a window %i px wide gives width %j, max width %i', (opts, W, width, maxWidth) => {
    const pos = computePopoverPosition(anchor, { width: W, height: 800 }, { ...defaults, ...opts });
    expect({ width: pos.width, maxWidth: pos.maxWidth }).toEqual({ width, maxWidth });
  });
});
