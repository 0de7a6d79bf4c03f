import type { ReactNode, Ref } from 'react';
import { createPortal } from 'react-dom';
import { cx } from './cx';

interface OverlayLayerProps {
  zIndex: number;
  backdropClassName: string;
  onBackdrop: () => void;
  /** The backdrop's name for assistive technology. */
  backdropLabel?: string;
  /** Marks the backdrop as a cancelling control (the confirmation dialog's Enter rule). */
  backdropCancels?: boolean;
  backdropBlur?: boolean;
  /** Open or closing look of the backdrop. */
  state?: 'open' | 'closed';
  layerRef?: Ref<HTMLDivElement>;
  children: ReactNode;
}

/** A full-window layer on the body: a backdrop that closes and the centred panel above it. */
export function OverlayLayer({
  zIndex,
  backdropClassName,
  onBackdrop,
  backdropLabel = '关闭',
  backdropCancels,
  backdropBlur,
  state = 'open',
  layerRef,
  children,
}: OverlayLayerProps) {
  return createPortal(
    <div ref={layerRef} className="vk-overlay" style={{ zIndex }}>
      <button
        type="button"
        tabIndex={-1}
        aria-label={backdropLabel}
        className={cx('vk-backdrop', backdropClassName)}
        data-blur={backdropBlur ? 'true' : 'false'}
        data-state={state}
        data-dialog-cancel={backdropCancels ? '' : undefined}
        onClick={onBackdrop}
      />
      {children}
    </div>,
    document.body,
  );
}
