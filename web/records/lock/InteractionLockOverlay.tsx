import { Loader2, X } from 'lucide-react';
import { useEffect } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from '../../shell/i18n';
import { Button, LAYER } from '../../shell/ui';
import { getInteractionLock, useInteractionLock } from '../import';
import './lock.css';

/**
 * The window-wide interaction lock: a transparent layer over everything that takes every pointer
 * input, with a status card and, when the lock's owner offers one, its cancel action.
 */
export function InteractionLockOverlay() {
  const { t } = useTranslation();
  const lock = useInteractionLock();
  const cancellable = lock.locked && lock.onCancel !== undefined;

  useEffect(() => {
    if (!cancellable) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      // Read at the key press: a second press before the next render must not cancel again.
      const current = getInteractionLock();
      if (current.locked && current.onCancel && !current.cancelling) current.onCancel();
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, [cancellable]);

  if (!lock.locked) return null;

  const title = (lock.titleKey ? t(lock.titleKey, lock.title ?? '') : lock.title) || t('sync.lockTitle', '正在同步抽卡记录');
  const cancelLabel = lock.cancelling
    ? t('sync.cancelling', '正在取消...')
    : (lock.cancelLabelKey ? t(lock.cancelLabelKey, lock.cancelLabel ?? '') : lock.cancelLabel) || t('common.cancel', '取消');

  return createPortal(
    <div
      className="vk-lock-layer"
      style={{ zIndex: LAYER.interactionLock }}
      role="status"
      aria-live="polite"
      aria-label={lock.title || t('sync.lockTitle', '正在同步')}
      data-testid="interaction-lock"
    >
      <div className="vk-lock-card">
        <div className="vk-lock-card__strip" aria-hidden="true" />
        <div className="vk-lock-card__body">
          <div className="vk-lock-card__head">
            <Loader2 size={18} className="vk-lock-card__spinner" aria-hidden="true" />
            <span className="vk-lock-card__title" data-testid="interaction-lock-title">
              {title}
            </span>
            <span className="vk-lock-card__pill">{t('sync.locked', '已锁定')}</span>
          </div>
          <p className="vk-lock-card__desc">{t('sync.lockDesc', '同步期间将暂时锁定操作，避免误触与数据冲突。')}</p>
          {lock.onCancel && (
            <>
              <Button
                variant="secondary"
                size="sm"
                className="vk-lock-card__cancel"
                icon={<X size={14} />}
                disabled={!!lock.cancelling}
                onClick={lock.onCancel}
                data-testid="interaction-lock-cancel"
              >
                {cancelLabel}
              </Button>
              <p className="vk-lock-card__hint">{t('sync.cancelHint', '提示：可按 ESC 取消')}</p>
            </>
          )}
        </div>
      </div>
    </div>,
    document.body,
  );
}
