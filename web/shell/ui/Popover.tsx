import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { cx } from './cx';
import { LAYER } from './layers';
import { computePopoverPosition, type PopoverPlacement, type PopoverPosition } from './placement';
import { useDocumentKeyDown, usePresence } from './presence';

export interface PopoverProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  anchorEl: HTMLElement | null | undefined;
  children?: ReactNode;
  placement?: PopoverPlacement;
  autoFlip?: boolean;
  offset?: number;
  matchAnchorWidth?: boolean;
  width?: number | string;
  viewportPadding?: number;
  className?: string;
}

/** A floating panel beside its anchor (drop-down lists, help tooltips). Does not lock scrolling. */
export function Popover({
  open,
  onOpenChange,
  anchorEl,
  children,
  placement = 'bottom-start',
  autoFlip = true,
  offset = 8,
  matchAnchorWidth = false,
  width,
  viewportPadding = 12,
  className,
}: PopoverProps) {
  const mounted = usePresence(open);
  const [position, setPosition] = useState<PopoverPosition | null>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const onOpenChangeRef = useRef(onOpenChange);
  useLayoutEffect(() => {
    onOpenChangeRef.current = onOpenChange;
  });

  const measure = useCallback(() => {
    if (!anchorEl) return;
    setPosition(
      computePopoverPosition(
        anchorEl.getBoundingClientRect(),
        { width: window.innerWidth, height: window.innerHeight },
        { placement, autoFlip, offset, matchAnchorWidth, width, viewportPadding },
      ),
    );
  }, [anchorEl, placement, autoFlip, offset, matchAnchorWidth, width, viewportPadding]);

  // Before the panel is drawn, and again whenever the anchor or a placement property changes.
  useLayoutEffect(() => {
    if (open) measure();
  }, [open, measure]);

  // Resizes and scrolls anywhere (scrolling containers included) move the anchor; at most one
  // recomputation per frame however many events arrive.
  useEffect(() => {
    if (!open) return;
    let frame = 0;
    const schedule = () => {
      if (frame) cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        frame = 0;
        measure();
      });
    };
    window.addEventListener('resize', schedule);
    document.addEventListener('scroll', schedule, true);
    return () => {
      if (frame) cancelAnimationFrame(frame);
      window.removeEventListener('resize', schedule);
      document.removeEventListener('scroll', schedule, true);
    };
  }, [open, measure]);

  useDocumentKeyDown(open, (event) => {
    if (event.key === 'Escape') onOpenChange(false);
  });

  // Presses on the anchor are left to the anchor's own handler, which usually toggles the panel.
  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target;
      if (target instanceof Node && (anchorEl?.contains(target) || panelRef.current?.contains(target))) return;
      onOpenChangeRef.current(false);
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    return () => document.removeEventListener('pointerdown', onPointerDown, true);
  }, [open, anchorEl]);

  if (!mounted || !anchorEl || !position) return null;
  return createPortal(
    <div
      ref={panelRef}
      role="dialog"
      aria-modal="false"
      className={cx('vk-popover', className)}
      data-state={open ? 'open' : 'closed'}
      data-side={position.side}
      style={{
        zIndex: LAYER.popover,
        left: position.left,
        right: position.right,
        top: position.top,
        bottom: position.bottom,
        width: position.width,
        maxWidth: position.maxWidth,
        maxHeight: position.maxHeight,
      }}
    >
      {children}
    </div>,
    document.body,
  );
}
