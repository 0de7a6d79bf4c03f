import { CheckCircle2, Download, Sparkles, X } from 'lucide-react';
import { createPortal } from 'react-dom';
import { useNavigate } from 'react-router-dom';
import { useTranslation } from '../shell/i18n';
import { Button } from '../shell/ui';
import { useUpdate } from './useUpdate';
import './update.css';

/** The card near the bottom-right corner that offers, follows and completes an update. */
export function UpdateToast() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const update = useUpdate();
  const { status, toastOpen, hasUpdate } = update;
  if (!toastOpen || !hasUpdate) return null;

  const version = update.update?.version ? `v${update.update.version}` : '';
  const viewDetails = () => {
    update.dismissToast();
    navigate('/about');
  };

  let icon;
  let title: string;
  let subtitle: string;
  if (status === 'available') {
    icon = <Sparkles size={18} />;
    title = t('updater.toastAvailableTitle', '发现新版本');
    subtitle = t('updater.toastAvailableDesc', '版本 {{version}} 已发布', { version });
  } else if (status === 'downloading') {
    icon = <Download size={18} />;
    title = t('updater.toastDownloadingTitle', '正在下载更新');
    subtitle = t('updater.toastDownloadingDesc', '下载并校验完成后将自动安装，请稍候');
  } else {
    icon = <CheckCircle2 size={18} />;
    title = t('updater.toastReadyTitle', '更新已就绪');
    subtitle = t('updater.toastReadyDesc', '重启应用即可使用新版本');
  }

  return createPortal(
    <div className="vk-update-toast-overlay" role="status" aria-live="polite" data-testid="update-toast" data-status={status}>
      <div className="vk-update-toast">
        <div className="vk-update-toast-head">
          <span className="vk-update-toast-icon" data-status={status} aria-hidden="true">
            {icon}
          </span>
          <div className="vk-update-toast-text">
            <div className="vk-update-toast-title">{title}</div>
            <div className="vk-update-toast-subtitle">{subtitle}</div>
          </div>
          <button type="button" className="vk-update-toast-close" aria-label={t('common.dismiss', '关闭')} onClick={update.dismissToast}>
            <X size={16} />
          </button>
        </div>
        {status === 'downloading' && (
          <div
            className="vk-update-toast-progress-bg"
            role="progressbar"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={update.percent ?? undefined}
          >
            <div className="vk-update-progress-fill" style={{ width: `${update.percent ?? 0}%` }} />
          </div>
        )}
        <div className="vk-update-toast-actions">
          {status !== 'downloading' && (
            <Button variant="ghost" size="sm" onClick={update.dismissToast}>
              {t('updater.toastLater', '稍后')}
            </Button>
          )}
          <Button variant="secondary" size="sm" onClick={viewDetails}>
            {t('updater.toastViewDetails', '查看详情')}
          </Button>
          {status === 'available' && !update.isPortable && (
            <Button size="sm" onClick={() => void update.downloadAndInstall()}>
              {t('settings.downloadUpdate', '下载更新')}
            </Button>
          )}
          {status === 'ready' && (
            <Button size="sm" onClick={() => void update.restart()}>
              {t('settings.restartNow', '立即重启')}
            </Button>
          )}
        </div>
      </div>
    </div>,
    document.body,
  );
}
