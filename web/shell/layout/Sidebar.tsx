import { AlertCircle, ChevronRight, Cloud, CloudOff, PanelLeftClose, PanelLeftOpen, User } from 'lucide-react';
import { Link } from 'react-router-dom';
import type { SyncStatus } from '../../cloud';
import { accountDisplay as nameAccount } from '../../records/account/display';
import type { GameAccount } from '../../store';
import { formatRelativeTime } from '../../store/dates';
import { useTranslation, type TranslateFunction } from '../i18n';
import { NAV_ITEMS } from '../routes/nav';
import { cx } from '../ui';

export interface SidebarProps {
  collapsed: boolean;
  onToggle: () => void;
  pathname: string;
  hasUpdate: boolean;
  account: GameAccount | null;
  syncStatus: SyncStatus;
  lastSyncAt: string | null;
}

/** The badge letter and the name line of the active account. */
export function accountDisplay(account: GameAccount): { initial: string; name: string } {
  const shown = nameAccount(account);
  return { initial: shown.initial, name: shown.nickName ?? `UID: ${shown.id}` };
}

export function syncStatusText(status: SyncStatus, lastSyncAt: string | null, t: TranslateFunction): string {
  switch (status) {
    case 'disabled':
      return t('syncStatus.disabled', '同步已关闭');
    case 'enabled':
      return lastSyncAt
        ? t('syncStatus.lastSync', '同步于 {{time}}', { time: formatRelativeTime(lastSyncAt) })
        : t('syncStatus.enabled', '同步已启用');
    case 'error':
      return t('syncStatus.error', '连接异常');
    default:
      return t('syncStatus.notLoggedIn', '未登录同步账号');
  }
}

function SyncIcon({ status }: { status: SyncStatus }) {
  if (status === 'not_logged_in') return <CloudOff size={18} />;
  if (status === 'error') return <AlertCircle size={18} />;
  return <Cloud size={18} />;
}

export function Sidebar({ collapsed, onToggle, pathname, hasUpdate, account, syncStatus, lastSyncAt }: SidebarProps) {
  const { t } = useTranslation();
  const tip = (text: string) => (collapsed ? text : undefined);
  const toggleLabel = collapsed ? t('actions.expandSidebar') : t('actions.collapseSidebar');
  const shown = account ? accountDisplay(account) : null;
  const syncText = syncStatusText(syncStatus, lastSyncAt, t);
  const badgeLabel = t('updater.badgeAria', '有新版本可用');
  const badgeTitle = t('updater.badgeTitle', '有新版本可用');

  return (
    <aside className="vk-sidebar" data-collapsed={collapsed ? 'true' : 'false'} aria-label={t('common.sidebar')}>
      <div className="vk-sidebar-top">
        <button type="button" className="vk-sidebar-toggle" aria-label={toggleLabel} title={toggleLabel} onClick={onToggle}>
          {collapsed ? <PanelLeftOpen size={20} aria-hidden="true" /> : <PanelLeftClose size={20} aria-hidden="true" />}
        </button>
      </div>
      <nav className="vk-sidebar-nav">
        {NAV_ITEMS.map(({ path, labelKey, icon: Icon }) => {
          const label = t(labelKey);
          const mark = path === '/about' && hasUpdate;
          return (
            <Link
              key={path}
              to={path}
              className="vk-sidebar-nav-item"
              aria-current={pathname === path ? 'page' : undefined}
              title={tip(label)}
            >
              <span className="vk-sidebar-icon">
                <Icon size={20} aria-hidden="true" />
                {mark && collapsed && <span className="vk-update-dot" role="img" aria-label={badgeLabel} title={badgeTitle} />}
              </span>
              <span className="vk-sidebar-label">
                {label}
                {mark && !collapsed && (
                  <span className="vk-update-badge" role="img" aria-label={badgeLabel} title={badgeTitle}>
                    {t('updater.badgeText', 'NEW')}
                  </span>
                )}
              </span>
              <ChevronRight className="vk-sidebar-arrow" size={16} aria-hidden="true" />
            </Link>
          );
        })}
      </nav>
      <div className="vk-sidebar-footer">
        <Link to="/account" className="vk-sidebar-footer-item" title={tip(shown ? shown.name : t('account.addAccount'))}>
          {shown ? (
            <span className="vk-sidebar-avatar" aria-hidden="true">
              {shown.initial}
            </span>
          ) : (
            <span className="vk-sidebar-avatar vk-sidebar-avatar--empty" aria-hidden="true">
              <User size={18} />
            </span>
          )}
          <span className="vk-sidebar-footer-text">
            {shown && account ? (
              <>
                <span className="vk-sidebar-footer-name">{shown.name}</span>
                <span className="vk-sidebar-footer-sub">
                  <span className="vk-sidebar-online-dot" aria-hidden="true" />
                  {account.channelName}
                </span>
              </>
            ) : (
              <>
                <span className="vk-sidebar-footer-name">{t('account.addAccount')}</span>
                <span className="vk-sidebar-footer-sub vk-sidebar-footer-sub--tip">{t('account.noAccountTip')}</span>
              </>
            )}
          </span>
          <ChevronRight className="vk-sidebar-footer-arrow" size={16} aria-hidden="true" />
        </Link>
        <Link to="/cloud-sync" className={cx('vk-sidebar-sync-item', `vk-sidebar-sync-item--${syncStatus}`)} title={tip(syncText)}>
          <span className="vk-sidebar-sync-icon" aria-hidden="true">
            <SyncIcon status={syncStatus} />
          </span>
          <span className="vk-sidebar-sync-text">{syncText}</span>
          <ChevronRight className="vk-sidebar-sync-arrow" size={16} aria-hidden="true" />
        </Link>
      </div>
    </aside>
  );
}
