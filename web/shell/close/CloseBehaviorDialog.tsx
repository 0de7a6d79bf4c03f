import { LogOut, Minimize2, Monitor, X } from 'lucide-react';
import { useId, useState } from 'react';
import type { CloseBehavior } from '../../store/types';
import { useTranslation } from '../i18n';
import { LAYER, OverlayLayer, useDocumentKeyDown, usePresence, useScrollLock } from '../ui';

export interface CloseBehaviorDialogProps {
  open: boolean;
  onClose: () => void;
  onConfirm: (behavior: CloseBehavior, remember: boolean) => void;
}

/** Asks what closing the main window does: hide to the tray or exit, optionally remembered. */
export function CloseBehaviorDialog({ open, onClose, onConfirm }: CloseBehaviorDialogProps) {
  const { t } = useTranslation();
  const mounted = usePresence(open);
  const [remember, setRemember] = useState(false);
  const titleId = useId();
  const descriptionId = useId();
  // Every opening starts unticked.
  if (!open && remember) setRemember(false);

  useScrollLock(mounted);
  useDocumentKeyDown(mounted, (event) => {
    if (event.key === 'Escape') onClose();
  });

  if (!mounted) return null;
  // Drawn open from the first frame (no opening animation); only the closing look transitions.
  const state = open ? 'open' : 'closed';
  return (
    <OverlayLayer
      zIndex={LAYER.closeDialog}
      backdropClassName="vk-backdrop--light"
      backdropLabel={t('common.cancel')}
      backdropBlur
      state={state}
      onBackdrop={onClose}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={descriptionId}
        className="vk-modal max-w-md vk-close-dialog"
        data-state={state}
      >
        <div className="vk-close-dialog__header">
          <span className="vk-confirm__icon" aria-hidden="true">
            <Monitor size={20} />
          </span>
          <div className="vk-close-dialog__heading">
            <h2 id={titleId} className="vk-confirm__title">
              {t('closeConfirm.title')}
            </h2>
            <p id={descriptionId} className="vk-close-dialog__description">
              {t('closeConfirm.description')}
            </p>
          </div>
          <button type="button" className="vk-close-button vk-close-dialog__dismiss" aria-label={t('common.cancel')} onClick={onClose}>
            <X size={18} aria-hidden="true" />
          </button>
        </div>
        <div className="vk-close-dialog__choices">
          <button type="button" className="vk-close-choice vk-close-choice--minimize" onClick={() => onConfirm('minimize', remember)}>
            <span className="vk-close-choice__icon" aria-hidden="true">
              <Minimize2 size={22} />
            </span>
            <span className="vk-close-choice__label">{t('closeConfirm.minimize')}</span>
            <span className="vk-close-choice__desc">{t('closeConfirm.minimizeDesc')}</span>
          </button>
          <button type="button" className="vk-close-choice vk-close-choice--exit" onClick={() => onConfirm('exit', remember)}>
            <span className="vk-close-choice__icon" aria-hidden="true">
              <LogOut size={22} />
            </span>
            <span className="vk-close-choice__label">{t('closeConfirm.exit')}</span>
            <span className="vk-close-choice__desc">{t('closeConfirm.exitDesc')}</span>
          </button>
        </div>
        <label className="vk-close-dialog__remember">
          <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} />
          <span>{t('closeConfirm.remember')}</span>
        </label>
      </div>
    </OverlayLayer>
  );
}
