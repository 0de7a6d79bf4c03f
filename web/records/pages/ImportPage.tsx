import { AlertCircle, AlertTriangle, Ban, CheckCircle2, Clock, Database, Download, Loader2, RefreshCw, Sword, User } from 'lucide-react';
import type { ReactElement, ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { formatDate, toTimestampMs } from '../../store/dates';
import { useAccounts, useGachaRecordsData } from '../../store/hooks';
import { useTranslation } from '../../shell/i18n';
import { useUnreadableStorage } from '../../shell/layout/StorageNotice';
import { Badge, Button, Card, CardBody, CardHeader } from '../../shell/ui';
import { accountDisplay } from '../account/display';
import { useGachaSync, type GachaSyncProgress } from '../import';
import { poolName, useImportTexts, type RefusedPull } from '../import/importTexts';
import { CardHeading } from './CardHeading';
import './ImportPage.css';

const CATEGORY_KEYS: Record<string, [key: string, zh: string]> = {
  character: ['sync.categories.character', '干员'],
  weapon: ['sync.categories.weapon', '武器'],
};

type T = ReturnType<typeof useTranslation>['t'];

// A value without a translation is shown as it came.
function named(t: T, table: Record<string, [string, string]>, value: string): string {
  const entry = Object.hasOwn(table, value) ? table[value] : undefined;
  return entry ? t(entry[0], entry[1]) : value;
}

/** Pulls the store refused: how many and why, then the first few by pool and sequence id. */
function RefusedNotice({ refused }: { refused: readonly RefusedPull[] }) {
  const { summary, items, more } = useImportTexts().refused(refused);
  return (
    <div className="vk-import-refused" role="status" data-testid="import-refused">
      <AlertTriangle size={14} aria-hidden="true" />
      <div>
        <span data-testid="import-refused-summary">{summary}</span>
        <ul className="vk-import-refused__list">
          {items.map((item, i) => (
            // Two refusals may read alike (the same id sent twice).
            <li key={i}>{item}</li>
          ))}
          {more && <li>{more}</li>}
        </ul>
      </div>
    </div>
  );
}

function ProgressPanel({ progress }: { progress: GachaSyncProgress }) {
  const { t } = useTranslation();
  const { category, poolType, poolIndex = 0, totalPools, recordsFetched } = progress;
  const fill = totalPools ? (poolIndex / totalPools) * 100 : 10;
  return (
    <div className="vk-import-panel vk-import-panel--busy" data-testid="import-progress">
      <div className="vk-import-panel__head">
        <Loader2 size={18} className="vk-import-spin" aria-hidden="true" />
        <span>{progress.status === 'authenticating' ? t('sync.authenticating', '正在验证身份...') : t('sync.fetching', '正在拉取记录...')}</span>
      </div>
      {poolType !== undefined && (
        <dl className="vk-import-facts">
          <div>
            <dt>{t('sync.currentCategory', '当前类别')}</dt>
            <dd data-testid="import-category">
              {category === 'weapon' ? <Sword size={14} aria-hidden="true" /> : <User size={14} aria-hidden="true" />}
              {named(t, CATEGORY_KEYS, category ?? '')}
            </dd>
          </div>
          <div>
            <dt>{t('sync.currentPool', '当前卡池')}</dt>
            <dd data-testid="import-pool">{poolName(t, poolType)}</dd>
          </div>
          <div>
            <dt>{t('sync.progress', '进度')}</dt>
            <dd data-testid="import-pool-index">
              {poolIndex} / {totalPools}
            </dd>
          </div>
          {recordsFetched !== undefined && (
            <div>
              <dt>{t('sync.fetched', '已获取')}</dt>
              <dd data-testid="import-fetched">{recordsFetched}</dd>
            </div>
          )}
        </dl>
      )}
      <div className="vk-import-bar" aria-hidden="true">
        <div className="vk-import-bar__fill" style={{ width: `${fill}%` }} />
      </div>
    </div>
  );
}

/** The outcome of the last import, with the button that clears it. */
function StatusPanel(props: {
  kind: 'done' | 'error' | 'cancelled';
  icon: ReactElement;
  title: string;
  action: string;
  onAction: () => void;
  children: ReactNode;
}) {
  return (
    <div className={`vk-import-panel vk-import-panel--${props.kind}`} role={props.kind === 'error' ? 'alert' : undefined} data-testid={`import-${props.kind}`}>
      <span className="vk-import-panel__icon" aria-hidden="true">
        {props.icon}
      </span>
      <div className="vk-import-panel__text">
        <strong>{props.title}</strong>
        {props.children}
      </div>
      <Button variant="ghost" size="sm" onClick={props.onAction}>
        {props.action}
      </Button>
    </div>
  );
}

function WarnPanel({ testId, title, hint, children }: { testId: string; title: string; hint: string; children?: ReactNode }) {
  return (
    <div className="vk-import-panel vk-import-panel--warn" data-testid={testId}>
      <span className="vk-import-panel__icon" aria-hidden="true">
        <AlertTriangle size={18} />
      </span>
      <div className="vk-import-panel__text">
        <strong>{title}</strong>
        <span>{hint}</span>
      </div>
      {children}
    </div>
  );
}

function Tile({ testId, value, icon, label, date = false }: { testId: string; value: ReactNode; icon?: ReactElement; label: string; date?: boolean }) {
  return (
    <div className="vk-stat-tile">
      <span className={date ? 'vk-import-tile__value vk-import-tile__value--date' : 'vk-import-tile__value'} data-testid={testId}>
        {value}
      </span>
      <span className="vk-import-tile__label">
        {icon && <span aria-hidden="true">{icon}</span>}
        {label}
      </span>
    </div>
  );
}

function AccountLine({ account }: { account: NonNullable<ReturnType<typeof useAccounts>['activeAccount']> }) {
  const { t } = useTranslation();
  const shown = accountDisplay(account);
  return (
    <div className="vk-import-account" data-testid="import-account">
      <span className="vk-import-account__badge" aria-hidden="true">
        {shown.initial}
      </span>
      <div className="vk-import-account__text">
        <span className="vk-import-account__name">{shown.nickName ?? `UID: ${shown.id}`}</span>
        <span className="vk-import-account__meta">{`${account.channelName} · UID: ${shown.id}`}</span>
      </div>
      <Badge variant="brand">{t('sync.currentAccount', '当前账号')}</Badge>
    </div>
  );
}

/** The page at "/sync": imports the active account's new pulls and shows what is stored. */
export function ImportPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { activeAccount } = useAccounts();
  // What cannot be read is not "nothing stored".
  const unreadable = useUnreadableStorage();
  const { gachaRecords, weaponRecords, loading } = useGachaRecordsData(activeAccount?.uid ?? null);
  const { progress, syncRecords, reset } = useGachaSync();
  const importTexts = useImportTexts();
  const busy = progress.status === 'authenticating' || progress.status === 'fetching_records';

  const start = () => {
    if (!activeAccount) return;
    // A failure is already in the status.
    syncRecords(activeAccount.uid).catch(() => {});
  };

  const hasRecords = gachaRecords.length > 0 || weaponRecords.length > 0;
  // Newest pull first in both lists: their first records carry the latest fetch times.
  const lastFetched = Math.max(toTimestampMs(gachaRecords[0]?.fetchedAt), toTimestampMs(weaponRecords[0]?.fetchedAt));

  return (
    <div className="vk-import-page" data-testid="import-page">
      <Card>
        <CardHeader accent>
          <CardHeading icon={<RefreshCw size={20} />} title={t('sync.title', '同步抽卡记录')} desc={t('sync.desc', '从官方服务器拉取最新的抽卡记录')} />
        </CardHeader>
        <CardBody className="vk-import-body">
          {activeAccount ? (
            <AccountLine account={activeAccount} />
          ) : (
            <WarnPanel
              testId="import-no-account"
              title={unreadable?.title ?? t('sync.noAccount', '未选择账号')}
              hint={unreadable?.hint ?? t('sync.noAccountHint', '请先添加并选择一个游戏账号')}
            >
              <Button variant="secondary" size="sm" icon={<User size={14} />} onClick={() => navigate('/account')}>
                {t('sync.goAddAccount', '添加账号')}
              </Button>
            </WarnPanel>
          )}

          {busy && <ProgressPanel progress={progress} />}

          {progress.status === 'done' && (
            <StatusPanel kind="done" icon={<CheckCircle2 size={18} />} title={t('sync.success', '同步完成')} action={t('common.dismiss', '关闭')} onAction={reset}>
              <span data-testid="import-done-count">
                {t('sync.successDetail', '成功获取 {{count}} 条新记录', { count: progress.recordsFetched ?? 0 })}
              </span>
              {(progress.charRecordsFetched !== undefined || progress.weaponRecordsFetched !== undefined) && (
                <span className="vk-import-split" data-testid="import-done-split">
                  <User size={14} aria-hidden="true" />
                  {t('sync.charRecords', '干员记录')}: {progress.charRecordsFetched ?? 0}
                  <Sword size={14} aria-hidden="true" />
                  {t('sync.weaponRecords', '武器记录')}: {progress.weaponRecordsFetched ?? 0}
                </span>
              )}
              {progress.refused && <RefusedNotice refused={progress.refused} />}
            </StatusPanel>
          )}

          {progress.status === 'error' && (
            <StatusPanel kind="error" icon={<AlertCircle size={18} />} title={t('sync.error', '同步失败')} action={t('common.retry', '重试')} onAction={reset}>
              <span data-testid="import-error-text">{progress.problem ? importTexts.problem(progress.problem) : progress.error}</span>
              {progress.refused && <RefusedNotice refused={progress.refused} />}
            </StatusPanel>
          )}

          {progress.status === 'cancelled' && (
            <StatusPanel kind="cancelled" icon={<Ban size={18} />} title={t('sync.cancelled', '已取消同步')} action={t('common.dismiss', '关闭')} onAction={reset}>
              <span>{t('sync.cancelledDesc', '同步已暂停，你可以稍后重新开始同步。')}</span>
            </StatusPanel>
          )}

          <Button
            variant="accent"
            size="lg"
            className="vk-import-start"
            icon={<Download size={18} />}
            loading={busy}
            disabled={!activeAccount}
            onClick={start}
            data-testid="import-start"
          >
            {t('sync.startSync', '开始同步')}
          </Button>
        </CardBody>
      </Card>

      <Card>
        <CardHeader>
          <CardHeading icon={<Database size={20} />} title={t('sync.localData', '本地数据')} desc={t('sync.localDataDesc', '当前账号已存储的抽卡记录')} />
        </CardHeader>
        <CardBody>
          {loading ? (
            <div className="vk-import-loading">
              <span className="vk-spinner" aria-label={t('common.loading', '加载中...')} />
            </div>
          ) : unreadable && !hasRecords ? (
            // Lists that could not be read are not counts of 0.
            <WarnPanel testId="import-local-unreadable" title={unreadable.title} hint={unreadable.hint} />
          ) : (
            <div className="vk-import-tiles" data-testid="import-local">
              <Tile testId="import-total" value={gachaRecords.length + weaponRecords.length} label={t('sync.totalRecords', '总记录数')} />
              <Tile testId="import-char-total" value={gachaRecords.length} icon={<User size={14} />} label={t('sync.charRecords', '干员记录')} />
              <Tile testId="import-weapon-total" value={weaponRecords.length} icon={<Sword size={14} />} label={t('sync.weaponRecords', '武器记录')} />
              <Tile
                testId="import-last-sync"
                value={hasRecords ? formatDate(lastFetched) : '-'}
                icon={<Clock size={14} />}
                label={t('sync.lastSync', '最后同步')}
                date
              />
            </div>
          )}
        </CardBody>
      </Card>
    </div>
  );
}
