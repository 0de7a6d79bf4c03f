import { useEffect, useId, useState, type ReactNode } from 'react';
import { cx } from './cx';
import { LAYER } from './layers';
import { OverlayLayer } from './OverlayLayer';
import { useDocumentKeyDown, usePresence } from './presence';
import { useScrollLock } from './scrollLock';

export type ModalBackdrop = 'normal' | 'light' | 'none';
export type ModalWidth = 'max-w-md' | 'max-w-2xl' | 'max-w-3xl' | 'max-w-4xl';

export interface ModalProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title?: ReactNode;
  children?: ReactNode;
  maxWidthClassName?: ModalWidth;
  backdrop?: ModalBackdrop;
}

export function Modal({
  open,
  onOpenChange,
  title,
  children,
  maxWidthClassName = 'max-w-3xl',
  backdrop = 'normal',
}: ModalProps) {
  const mounted = usePresence(open);
  // Set one frame after opening: the first frame of the entry is drawn without the costly blur.
  const [entered, setEntered] = useState(false);
  const titleId = useId();

  useEffect(() => {
    if (!open) return;
    const frame = requestAnimationFrame(() => setEntered(true));
    return () => cancelAnimationFrame(frame);
  }, [open]);
  if (!mounted && entered) setEntered(false);

  useScrollLock(mounted);
  useDocumentKeyDown(mounted, (event) => {
    if (event.key === 'Escape') onOpenChange(false);
  });

  if (!mounted) return null;
  const state = open && entered ? 'open' : 'closed';
  return (
    <OverlayLayer
      zIndex={backdrop === 'light' ? LAYER.lightModal : LAYER.dialog}
      backdropClassName={`vk-backdrop--${backdrop}`}
      backdropBlur={entered}
      state={state}
      onBackdrop={() => onOpenChange(false)}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={title != null ? titleId : undefined}
        className={cx('vk-modal', maxWidthClassName)}
        data-state={state}
      >
        {title != null && (
          <div id={titleId} className="vk-modal__title">
            {title}
          </div>
        )}
        <div className="vk-modal__body">{children}</div>
      </div>
    </OverlayLayer>
  );
}
