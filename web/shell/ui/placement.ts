// Where a popover panel goes beside its anchor. Deliberately its own rules rather than a general
// positioning engine: a bottom panel keeps below while 200 px are free there, a top panel keeps above
// while 160 px are free, and both sizes have floors so a cramped window still gets a usable panel.

export type PopoverPlacement = 'bottom-start' | 'bottom-end' | 'top-start' | 'top-end';

export interface AnchorRect {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
}

export interface PlacementOptions {
  placement: PopoverPlacement;
  autoFlip: boolean;
  /** Gap between anchor and panel, px. */
  offset: number;
  matchAnchorWidth: boolean;
  width?: number | string;
  /** Least distance from the window edges, px. */
  viewportPadding: number;
}

/** Fixed-position box of the panel; edges not given stay unset. */
export interface PopoverPosition {
  side: 'top' | 'bottom';
  left?: number;
  right?: number;
  top?: number;
  bottom?: number;
  width?: number | string;
  maxHeight: number;
  maxWidth: number;
}

const MIN_HEIGHT = 160;
const MIN_WIDTH = 240;
const BOTTOM_KEEP = 200;

export function computePopoverPosition(
  anchor: AnchorRect,
  viewport: { width: number; height: number },
  { placement, autoFlip, offset: o, matchAnchorWidth, width, viewportPadding: p }: PlacementOptions,
): PopoverPosition {
  const { width: W, height: H } = viewport;
  const prefersTop = placement.startsWith('top');
  const alignEnd = placement.endsWith('end');
  const roomBelow = Math.max(0, H - (anchor.bottom + o) - p);
  const roomAbove = Math.max(0, anchor.top - o - p);

  let above: boolean;
  if (!autoFlip) above = prefersTop;
  else if (prefersTop) above = roomAbove >= MIN_HEIGHT || roomAbove >= roomBelow;
  else above = roomBelow < BOTTOM_KEEP && roomAbove > roomBelow;

  const pos: PopoverPosition = {
    side: above ? 'top' : 'bottom',
    maxHeight: Math.max(MIN_HEIGHT, above ? roomAbove : roomBelow),
    maxWidth: Math.max(MIN_WIDTH, W - 2 * p),
  };
  if (alignEnd) pos.right = Math.max(p, W - anchor.right);
  else pos.left = Math.max(p, Math.min(anchor.left, W - p));
  if (above) pos.bottom = Math.max(p, H - anchor.top + o);
  else pos.top = Math.min(anchor.bottom + o, H - p);

  if (typeof width === 'number') pos.width = Math.max(MIN_WIDTH, Math.min(width, W - 2 * p));
  else if (width !== undefined) pos.width = width;
  else if (matchAnchorWidth) pos.width = Math.max(0, anchor.width);
  return pos;
}
