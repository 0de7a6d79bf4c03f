import { CloudOff, RefreshCw, Wifi, WifiOff } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { formatRelativeTime } from '../store/dates';
import { useTranslation } from '../shell/i18n';
import { Badge, Button, Card, CardBody, CardHeader, type BadgeVariant } from '../shell/ui';
import { CloudLoginDialog } from './CloudLoginDialog';
import { useServerHealth } from './health';
import { useNotBuiltNotice } from './notBuilt';
import type { SyncStatus } from './syncConfig';
import { useSyncConfig } from './useSyncConfig';
import './cloud.css';

const STATUS_TEXT: Record<SyncStatus, [key: string, zh: string, badge: BadgeVariant]> = {
  not_logged_in: ['cloudSync.statusNotLoggedIn', '未登录', 'default'],
  disabled: ['cloudSync.statusDisabled', '自动同步已关闭', 'warning'],
  enabled: ['cloudSync.statusEnabled', '自动同步已开启', 'success'],
  error: ['cloudSync.statusError', '同步异常', 'error'],
};

const FEATURES: [title: string, titleZh: string, desc: string, descZh: string][] = [
  ['cloudSync.featureSecurity', '安全传输', 'cloudSync.featureSecurityDesc', '数据通过加密连接传输，登录凭据保存在系统的安全存储中'],
  ['cloudSync.featureMultiDevice', '多设备同步', 'cloudSync.featureMultiDeviceDesc', '在新设备上登录即可恢复账号与抽卡记录'],
  ['cloudSync.featureBackup', '云端备份', 'cloudSync.featureBackupDesc', '抽卡记录在云端留有一份备份，本地数据丢失时也能找回'],
  ['cloudSync.featurePrivacy', '隐私保护', 'cloudSync.featurePrivacyDesc', '只上传抽卡记录，不会上传你的游戏账号 Token'],
];

/** The page at "/cloud-sync": service state and login state. "?auth=1" asks for the login dialog. */
export function CloudSyncPage() {
  const { t } = useTranslation();
  const location = useLocation();
  const navigate = useNavigate();
  const sync = useSyncConfig();
  const health = useServerHealth();
  const notice = useNotBuiltNotice('cloudSync');
  const [loginOpen, setLoginOpen] = useState(false);

  useEffect(() => {
    const params = new URLSearchParams(location.search);
    if (params.get('auth') !== '1') return;
    if (!sync.isLoggedIn) setLoginOpen(true);
    params.delete('auth');
    const search = params.toString();
    navigate({ pathname: location.pathname, search: search ? `?${search}` : '', hash: location.hash }, { replace: true });
  }, [location.search, location.pathname, location.hash, navigate, sync.isLoggedIn]);

  const [statusKey, statusZh, statusBadge] = STATUS_TEXT[sync.status];
  const serviceState = health.isHealthy === null ? 'unknown' : health.isHealthy ? 'online' : 'offline';
  const serviceText =
    health.checking || health.isHealthy === null
      ? t('cloudSync.checking', '检测中...')
      : health.isHealthy
        ? t('cloudSync.serviceOnline', '服务正常')
        : t('cloudSync.serviceOffline', '服务不可用');

  return (
    <div className="vk-service-page" data-testid="cloud-sync-page">
      <div className="vk-service-notice" role="note" data-testid="cloud-sync-not-built">
        <CloudOff size={16} aria-hidden="true" />
        <span>{notice}</span>
      </div>

      <Card>
        <CardHeader accent>
          <div className="vk-service-row">
            <h2 className="vk-service-title">{t('cloudSync.serviceTitle', '服务状态')}</h2>
            <Button
              variant="secondary"
              size="sm"
              icon={<RefreshCw size={14} />}
              loading={health.checking}
              onClick={() => void health.checkHealth()}
            >
              {t('cloudSync.refresh', '重新检测')}
            </Button>
          </div>
        </CardHeader>
        <CardBody>
          <span className="vk-service-state" data-state={serviceState} data-testid="cloud-health">
            {health.isHealthy === false ? <WifiOff size={16} aria-hidden="true" /> : <Wifi size={16} aria-hidden="true" />}
            {serviceText}
          </span>
        </CardBody>
      </Card>

      <Card>
        <CardHeader>
          <div className="vk-service-row">
            <h2 className="vk-service-title">{t('cloudSync.accountTitle', '同步账号')}</h2>
            <Badge variant={statusBadge} data-testid="cloud-sync-status" data-status={sync.status}>
              {t(statusKey, statusZh)}
            </Badge>
          </div>
        </CardHeader>
        <CardBody>
          {sync.isLoggedIn ? (
            <dl className="vk-service-facts">
              <dt>{t('cloudSync.loggedInAs', '当前登录')}</dt>
              <dd>{sync.user?.email ?? sync.user?.username ?? String(sync.user?.id ?? '')}</dd>
              {sync.user?.createdAt && (
                <>
                  <dt>{t('cloudSync.createdAt', '注册时间')}</dt>
                  <dd>{sync.user.createdAt}</dd>
                </>
              )}
              <dt>{t('cloudSync.lastSync', '上次同步')}</dt>
              <dd>{sync.lastSyncAt ? formatRelativeTime(sync.lastSyncAt) : t('cloudSync.neverSynced', '从未同步')}</dd>
              {sync.syncError && (
                <>
                  <dt>{t('cloudSync.statusError', '同步异常')}</dt>
                  <dd>{sync.syncError}</dd>
                </>
              )}
            </dl>
          ) : (
            <div className="vk-service-page">
              <div>
                <h3 className="vk-service-title">{t('cloudSync.welcomeTitle', '开启云同步')}</h3>
                <p className="vk-service-desc">{t('cloudSync.welcomeDesc', '登录同步账号，将抽卡记录备份到云端，并在多台设备间保持一致')}</p>
              </div>
              <ul className="vk-service-features">
                {FEATURES.map(([title, titleZh, desc, descZh]) => (
                  <li key={title}>
                    <strong>{t(title, titleZh)}</strong>
                    <span>{t(desc, descZh)}</span>
                  </li>
                ))}
              </ul>
              <div>
                <Button onClick={() => setLoginOpen(true)}>{t('cloudSync.loginOrRegister', '登录 / 注册')}</Button>
              </div>
            </div>
          )}
        </CardBody>
      </Card>

      <CloudLoginDialog open={loginOpen} onOpenChange={setLoginOpen} />
    </div>
  );
}
