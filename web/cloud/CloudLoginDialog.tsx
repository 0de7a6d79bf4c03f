import { CloudOff } from 'lucide-react';
import { useTranslation } from '../shell/i18n';
import { Button, Modal } from '../shell/ui';
import { useNotBuiltNotice } from './notBuilt';

export interface CloudLoginDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

/** The cloud login dialog. This version has no login or registration, and it says so. */
export function CloudLoginDialog({ open, onOpenChange }: CloudLoginDialogProps) {
  const { t } = useTranslation();
  const notice = useNotBuiltNotice('login');
  return (
    <Modal open={open} onOpenChange={onOpenChange} title={t('syncAuth.loginTitle', '登录同步账号')} maxWidthClassName="max-w-md">
      <div className="vk-service-dialog">
        <p className="vk-service-desc">{t('syncAuth.loginDesc', '登录后即可将抽卡记录同步到云端')}</p>
        <div className="vk-service-notice" role="note" data-testid="cloud-login-not-built">
          <CloudOff size={16} aria-hidden="true" />
          <span>{notice}</span>
        </div>
        <div className="vk-service-actions">
          <Button variant="secondary" onClick={() => onOpenChange(false)}>
            {t('common.dismiss', '关闭')}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
