import { useLocation, useOutlet } from 'react-router-dom';
import { useServerHealth, useSyncConfig } from '../../cloud';
import { InteractionLockOverlay } from '../../records/lock/InteractionLockOverlay';
import { useAccounts } from '../../store/hooks';
import { UpdateToast, useUpdate } from '../../update';
import { CloseBehaviorDialog } from '../close/CloseBehaviorDialog';
import { useTray } from '../close/useTray';
import { useTranslation } from '../i18n';
import { ParticleBackground } from '../particles/ParticleBackground';
import { titleKeyForPath } from '../routes/nav';
import { TitleBar } from '../titlebar/TitleBar';
import { PageTransition } from '../transitions/PageTransition';
import { Sidebar } from './Sidebar';
import { StorageNotice } from './StorageNotice';
import { ThemeSwitch } from './ThemeSwitch';
import { usePageTop } from './usePageTop';
import { useNavigateListener } from './useNavigateListener';
import { useSidebarCollapsed } from './useSidebarCollapsed';

/** The frame of the main window around every page. */
export function MainLayout() {
  const { t } = useTranslation();
  const location = useLocation();
  const outlet = useOutlet();
  const [collapsed, toggleCollapsed] = useSidebarCollapsed();
  const { showCloseConfirm, setShowCloseConfirm, handleCloseBehavior } = useTray();
  const { activeAccount } = useAccounts();
  const { status, lastSyncAt } = useSyncConfig();
  // Keeps the health check of the cloud service running while the main window lives.
  useServerHealth();
  const { hasUpdate } = useUpdate();
  useNavigateListener();
  const pageTop = usePageTop(location.pathname);

  return (
    <div className="vk-app vk-page-bg">
      <ParticleBackground particleCount={100} connectParticles connectDistance={100} maxSpeed={0.3} />
      <TitleBar />
      <CloseBehaviorDialog
        open={showCloseConfirm}
        onClose={() => setShowCloseConfirm(false)}
        onConfirm={(behavior, remember) => void handleCloseBehavior(behavior, remember)}
      />
      <div className="vk-app-row">
        <Sidebar
          collapsed={collapsed}
          onToggle={toggleCollapsed}
          pathname={location.pathname}
          hasUpdate={hasUpdate}
          account={activeAccount}
          syncStatus={status}
          lastSyncAt={lastSyncAt}
        />
        <div className="vk-main-col">
          <header className="vk-header">
            <h1 className="vk-header__title">{t(titleKeyForPath(location.pathname))}</h1>
            <ThemeSwitch />
          </header>
          <StorageNotice />
          <main className="vk-page-area" ref={pageTop.area}>
            <PageTransition locationKey={location.pathname + location.search + location.hash} onPageDrawn={pageTop.onPageDrawn}>
              {outlet}
            </PageTransition>
          </main>
        </div>
      </div>
      <UpdateToast />
      <InteractionLockOverlay />
    </div>
  );
}
