import { Download, ExternalLink, RefreshCw, RotateCw } from 'lucide-react';
import endpoints from '@config/endpoints';
import { formatDateTime } from '../store/dates';
import { useTranslation } from '../shell/i18n';
import { useOwnTexts } from '../shell/i18n/ownTexts';
import { LegalLinks } from '../shell/legal';
import { Badge, Button, Card, CardBody, CardHeader } from '../shell/ui';
import { ABOUT_TEXTS } from './aboutTexts';
import { useAppVersion } from './useAppVersion';
import { useUpdate } from './useUpdate';
import './update.css';

const LICENSE_URL = 'https://www.apache.org/licenses/LICENSE-2.0';

// Where a portable copy gets new versions by hand; build inputs like every other address of the maker.
function downloadLinks(): { releases: string | null; mirror: string | null } {
  const d = (endpoints as { downloads?: { releases?: unknown; mirror?: unknown } }).downloads;
  const web = (v: unknown) => (typeof v === 'string' && /^https?:\/\//.test(v) ? v : null);
  return { releases: web(d?.releases), mirror: web(d?.mirror) };
}

function ExternalAnchor({ href, children, testId }: { href: string; children: string; testId: string }) {
  // The host hands "_blank" links to the default browser.
  return (
    <a className="vk-about-link" href={href} target="_blank" rel="noreferrer noopener" data-testid={testId}>
      <ExternalLink size={14} aria-hidden="true" />
      {children}
    </a>
  );
}

function VersionCard() {
  const { t, language } = useTranslation();
  const u = useUpdate();
  const own = useOwnTexts(ABOUT_TEXTS);
  const links = downloadLinks();
  const newVersion = u.update?.version ? `v${u.update.version}` : '';

  let statusText: string | null = null;
  if (u.status === 'checking') statusText = t('settings.checking', '检查中...');
  else if (u.status === 'up_to_date') statusText = t('settings.upToDate', '已是最新版本');
  else if (u.status === 'available') statusText = `${t('settings.newVersion', '发现新版本')} ${newVersion}`;
  else if (u.status === 'downloading') statusText = t('settings.downloading', '下载中...');
  else if (u.status === 'ready') statusText = t('settings.downloadComplete', '下载完成');

  return (
    <Card>
      <CardHeader>
        <div className="vk-about-row">
          <div>
            <h2 className="vk-about-section-title">{t('about.versionUpdate', '版本更新')}</h2>
            <p className="vk-about-text">{t('about.versionUpdateDesc', '检查并安装新版本')}</p>
          </div>
          <div className="vk-about-actions">
            {u.status === 'available' && !u.isPortable && (
              <Button icon={<Download size={16} />} onClick={() => void u.downloadAndInstall()} data-testid="about-download">
                {t('settings.downloadUpdate', '下载更新')}
              </Button>
            )}
            {u.status === 'ready' && (
              <Button icon={<RotateCw size={16} />} onClick={() => void u.restart()} data-testid="about-restart">
                {t('settings.restartNow', '立即重启')}
              </Button>
            )}
            <Button
              variant="secondary"
              icon={<RefreshCw size={16} />}
              loading={u.status === 'checking'}
              disabled={u.status === 'downloading' || u.status === 'ready'}
              onClick={() => void u.checkForUpdates()}
              data-testid="about-check"
            >
              {u.status === 'idle' ? t('settings.checkUpdate', '检查更新') : t('updater.recheck', '重新检查')}
            </Button>
          </div>
        </div>
      </CardHeader>
      <CardBody>
        {statusText && (
          <p className="vk-about-text" data-testid="about-update-status" data-status={u.status}>
            {statusText}
          </p>
        )}
        {u.status === 'downloading' && (
          <div className="vk-about-progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={u.percent ?? undefined}>
            <div className="vk-update-progress-fill" style={{ width: `${u.percent ?? 0}%` }} />
          </div>
        )}
        {u.update?.body && u.hasUpdate && (
          <>
            <p className="vk-about-text">{t('settings.updateNotes', '更新说明')}</p>
            <div className="vk-about-notes">{u.update.body}</div>
          </>
        )}
        {u.failedStep && (
          <p className="vk-about-error" role="alert" data-testid="about-update-failure">
            {own(u.failedStep)}
          </p>
        )}
        {u.isPortable ? (
          <div data-testid="about-portable">
            {/* No table holds the portable copy's three texts: they read the same in every language. */}
            <p className="vk-about-text">{t('updater.portableDesc', '便携版不支持自动更新，请手动下载最新版本')}</p>
            <div className="vk-about-actions">
              {links.releases && (
                <ExternalAnchor href={links.releases} testId="about-download-releases">
                  {t('updater.portableDownloadGithub', 'GitHub 下载')}
                </ExternalAnchor>
              )}
              {links.mirror && (
                <ExternalAnchor href={links.mirror} testId="about-download-mirror">
                  {t('updater.portableDownloadChina', '国内下载')}
                </ExternalAnchor>
              )}
            </div>
          </div>
        ) : (
          <p className="vk-about-text">{t('updater.downloadHint', '更新包会先校验签名再安装，安装完成后重启应用即可生效')}</p>
        )}
        <p className="vk-about-text">{t('updater.autoCheckEnabled', '已开启自动检查更新')}</p>
        <dl className="vk-about-facts">
          <dt>{t('updater.lastChecked', '上次检查')}</dt>
          <dd>{u.lastCheckedAt ? formatDateTime(u.lastCheckedAt, language) : t('updater.neverChecked', '从未检查')}</dd>
          <dt>{t('updater.nextCheck', '下次检查')}</dt>
          <dd>{u.nextCheckAt ? formatDateTime(u.nextCheckAt, language) : t('updater.unknownNextCheck', '未知')}</dd>
        </dl>
      </CardBody>
    </Card>
  );
}

/** The page at "/about": the program, its version and updates, licences and the support card. */
export function AboutPage() {
  const { t } = useTranslation();
  const { version } = useAppVersion();
  return (
    <div className="vk-about" data-testid="about-page">
      <Card>
        <CardBody>
          <div className="vk-about-hero">
            <img src="/icon.png" alt={t('common.appIconAlt', '应用图标')} />
            <div>
              <h1 className="vk-about-title">
                {t('app.title', 'Quillamar')}
                <Badge variant="version" data-testid="about-version">
                  v{version}
                </Badge>
              </h1>
              <p className="vk-about-text">{t('settings.aboutDesc', 'Vaskmoor 抽卡记录的本地统计与分析工具')}</p>
              <p className="vk-about-text">{t('settings.techValue')}</p>
            </div>
          </div>
        </CardBody>
      </Card>

      <VersionCard />

      <Card>
        <CardHeader>
          <h2 className="vk-about-section-title">{t('settings.openSource', '开源组件')}</h2>
          <p className="vk-about-text">{t('settings.openSourceDesc', '本软件使用了以下开源项目')}</p>
        </CardHeader>
        <CardBody>
          <dl className="vk-about-facts">
            <dt>{t('settings.ossCoreFramework', '核心框架')}</dt>
            <dd>Qt 6 · React · React Router</dd>
            <dt>{t('settings.ossUILibs', '界面组件')}</dt>
            <dd>Lucide</dd>
            <dt>{t('settings.ossUtils', '工具库')}</dt>
            <dd>i18next · SQLite · libsodium · QtKeychain</dd>
          </dl>
          <p className="vk-about-text">{t('settings.ossNotice', '感谢这些开源项目的作者与贡献者')}</p>
        </CardBody>
      </Card>

      <Card>
        <CardHeader>
          <h2 className="vk-about-section-title">{t('settings.license', '许可证')}</h2>
        </CardHeader>
        <CardBody>
          <dl className="vk-about-facts">
            <dt>{t('settings.licenseLabel', '许可协议')}</dt>
            <dd>{t('settings.licenseType', 'Apache-2.0')}</dd>
          </dl>
          <p className="vk-about-text">{t('settings.licenseDesc')}</p>
          <div className="vk-about-actions">
            <ExternalAnchor href={LICENSE_URL} testId="about-license">
              {t('settings.viewLicense', '查看许可证')}
            </ExternalAnchor>
          </div>
          <p className="vk-about-text">{t('settings.disclaimer')}</p>
        </CardBody>
      </Card>

      <Card>
        <CardHeader>
          <h2 className="vk-about-section-title">{t('about.legal', '用户协议与隐私政策')}</h2>
          <p className="vk-about-text">{t('about.legalDesc', '使用本软件及云同步服务前，请阅读以下条款')}</p>
        </CardHeader>
        <CardBody>
          <LegalLinks className="vk-about-actions" />
        </CardBody>
      </Card>

      <Card>
        <CardHeader>
          <h2 className="vk-about-section-title">{t('settings.supportAuthor', '支持作者')}</h2>
        </CardHeader>
        <CardBody>
          <div className="vk-about-support">
            <img src="/support.png" alt={t('settings.scanToSupport', '扫码支持')} />
            <div>
              <p className="vk-about-text">{t('settings.supportAuthorDesc')}</p>
              <p className="vk-about-text">{t('settings.scanToSupport', '扫码支持')}</p>
            </div>
          </div>
        </CardBody>
      </Card>
    </div>
  );
}
