import { useId, useRef, type ReactElement, type ReactNode } from 'react';
import { Button } from './Button';
import { cx } from './cx';
import { LAYER } from './layers';
import { OverlayLayer } from './OverlayLayer';
import { useDocumentKeyDown } from './presence';
import { useScrollLock } from './scrollLock';

export interface ConfirmDialogProps {
  open: boolean;
  title: ReactNode;
  description?: ReactNode;
  confirmText?: string;
  cancelText?: string;
  danger?: boolean;
  icon?: ReactElement;
  onConfirm: () => void;
  onCancel: () => void;
}

/** A yes/no question. It never closes itself: the owner clears `open` in its handlers. */
export function ConfirmDialog({
  open,
  title,
  description,
  confirmText = '确认',
  cancelText = '取消',
  danger = false,
  icon,
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  const layerRef = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const descriptionId = useId();

  useScrollLock(open);
  useDocumentKeyDown(open, (event) => {
    if (event.key === 'Escape') {
      onCancel();
    } else if (event.key === 'Enter') {
      // A focused cancelling control answers Enter itself (by its click): confirming too would
      // carry out what the user just declined.
      const focused = document.activeElement;
      if (focused instanceof Element && focused.closest('[data-dialog-cancel]') && layerRef.current?.contains(focused)) {
        return;
      }
      // Keeps a focused confirm button from being clicked by the same key a second time.
      event.preventDefault();
      onConfirm();
    }
  });

  if (!open) return null;
  return (
    <OverlayLayer
      zIndex={LAYER.dialog}
      layerRef={layerRef}
      backdropClassName="vk-backdrop--normal"
      backdropBlur
      backdropCancels
      onBackdrop={onCancel}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={description != null ? descriptionId : undefined}
        className={cx('vk-confirm', danger && 'vk-confirm--danger')}
      >
        <div className="vk-confirm__header">
          {icon && (
            <span className="vk-confirm__icon" aria-hidden="true">
              {icon}
            </span>
          )}
          <div className="vk-confirm__text">
            <h2 id={titleId} className="vk-confirm__title">
              {title}
            </h2>
            {description != null && (
              <div id={descriptionId} className="vk-confirm__description">
                {description}
              </div>
            )}
          </div>
        </div>
        <div className="vk-confirm__footer">
          <Button variant="secondary" data-dialog-cancel="" onClick={onCancel}>
            {cancelText}
          </Button>
          <Button
            variant={danger ? 'ghost' : 'accent'}
            className={danger ? 'vk-btn--danger' : undefined}
            onClick={onConfirm}
          >
            {confirmText}
          </Button>
        </div>
      </div>
    </OverlayLayer>
  );
}
