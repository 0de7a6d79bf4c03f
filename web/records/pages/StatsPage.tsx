import {
  AlertCircle,
  BarChart3,
  Gift,
  Hash,
  LoaderCircle,
  Sparkles,
  Star,
  Sword,
  TrendingUp,
  User,
} from 'lucide-react';
import { useDeferredValue, useEffect, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { useTranslation } from '../../shell/i18n';
import { useUnreadableStorage } from '../../shell/layout/StorageNotice';
import { Button, Card, CardBody, CardHeader, cx } from '../../shell/ui';
import { formatDate } from '../../store/dates';
import { useAccounts, useGachaRecordsData } from '../../store/hooks';
import type { UnifiedRecord } from '../../store/types';
import { isLongHistory, prepareStatsWorker, usePageFigures } from '../stats/figuresClient';
import { CATEGORY_FILTERS, POOL_TABS, type CategoryFilter, type PoolTab } from '../stats/overview';
import type { PageFigures } from '../stats/pageFigures';
import {
  CharacterAvatar,
  CharacterPoolCard,
  FixedPoolPanel,
  HelpTooltip,
  SharedPityPanel,
  useReducedMotion,
  WeaponAvatar,
  WeaponPoolCard,
} from '../views';
import { formatAverage, formatShare, POOL_TAB_LABEL_DEFAULTS, POOL_TAB_LABEL_KEYS, rarityDistribution } from '../views/figureTexts';
import { ARMORY_QUOTA_ICON, ItemIcon, ORIGINIUM_ICON, ToneText, type Tone } from '../views/parts';
import { FiveStarSwitch, PoolSummaryTile, RarityBar, StatTile } from '../views/StatsTiles';

/** The statistics of the active account: totals, pool tabs, recent 6★ and the rarity distribution. */
export function StatsPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { activeUid, activeAccount, loading: accountsLoading } = useAccounts();
  const unreadable = useUnreadableStorage();
  const { gachaRecords, weaponRecords, loading: recordsLoading } = useGachaRecordsData(activeUid);
  // Page state outlives reloads of the records; the content below is built anew after each.
  const [filter, setFilter] = useState<CategoryFilter>('all');
  const [tab, setTab] = useState<PoolTab>('special');
  const [showFiveStars, setShowFiveStars] = useState(false);
  const hasRecords = gachaRecords.length > 0 || weaponRecords.length > 0;
  // Every figure at once, and only those of the records shown: until they are made the page waits
  // in its loading state.
  const made = usePageFigures(gachaRecords, weaponRecords, !accountsLoading && !recordsLoading && activeAccount !== null && hasRecords);
  // The content of a long history is built in slices after the loading card has shown, even when
  // its figures are at hand already: no single task holds the page (a short one is built at once,
  // which is quicker). A deferred value that still lags behind belongs to other records and is
  // never shown.
  const long = isLongHistory(gachaRecords, weaponRecords);
  const deferred = useDeferredValue(long ? made : null, null);
  const figures = !long || deferred === made ? made : null;

  useEffect(() => {
    prepareStatsWorker();
  }, []);

  const loadingCard = (
    <StateCard
      icon={<LoaderCircle size={48} className="vk-stats-state__spinner" aria-hidden="true" />}
      title={t('common.loading', '加载中...')}
    />
  );

  if (accountsLoading || recordsLoading) return loadingCard;

  // What cannot be read is not "nothing stored".
  if (unreadable && (!activeAccount || (gachaRecords.length === 0 && weaponRecords.length === 0))) {
    return (
      <StateCard
        icon={<AlertCircle size={48} className="vk-stats-state__icon vk-stats-state__icon--alert" aria-hidden="true" />}
        title={unreadable.title}
        hint={unreadable.hint}
      />
    );
  }

  if (!activeAccount) {
    return (
      <StateCard
        icon={<AlertCircle size={48} className="vk-stats-state__icon vk-stats-state__icon--alert" aria-hidden="true" />}
        title={t('stats.noAccount', '未选择账号')}
        hint={t('stats.noAccountHint', '请先添加并选择一个游戏账号')}
        action={t('stats.goAddAccount', '添加账号')}
        onAction={() => navigate('/account')}
      />
    );
  }

  if (!hasRecords) {
    return (
      <StateCard
        icon={<BarChart3 size={48} className="vk-stats-state__icon" aria-hidden="true" />}
        title={t('stats.noData', '暂无统计数据')}
        hint={t('stats.noDataHint', '请先同步抽卡记录')}
        action={t('stats.goSync', '去同步')}
        onAction={() => navigate('/sync')}
      />
    );
  }

  if (!figures) return loadingCard;

  return (
    <StatsContent
      figures={figures}
      filter={filter}
      onFilter={setFilter}
      tab={tab}
      onTab={setTab}
      showFiveStars={showFiveStars}
      onToggleFiveStars={() => setShowFiveStars((v) => !v)}
    />
  );
}

interface StateCardProps {
  icon: ReactNode;
  title: string;
  hint?: string;
  action?: string;
  onAction?: () => void;
}

/** The loading, no-account and no-records states. */
function StateCard({ icon, title, hint, action, onAction }: StateCardProps) {
  return (
    <Card className="vk-stats-state">
      <CardBody className="vk-stats-state__body">
        {icon}
        <h2>{title}</h2>
        {hint && <p>{hint}</p>}
        {action && (
          <Button variant="accent" onClick={onAction}>
            {action}
          </Button>
        )}
      </CardBody>
    </Card>
  );
}

interface StatsContentProps {
  figures: PageFigures;
  filter: CategoryFilter;
  onFilter: (filter: CategoryFilter) => void;
  tab: PoolTab;
  onTab: (tab: PoolTab) => void;
  showFiveStars: boolean;
  onToggleFiveStars: () => void;
}

function StatsContent({ figures, filter, onFilter, tab, onTab, showFiveStars, onToggleFiveStars }: StatsContentProps) {
  const { t, language } = useTranslation();
  const reduced = useReducedMotion();
  const { stats, recent } = figures.byFilter[filter];
  const { consumption, overview, tabCounts: counts } = figures;
  const six = stats.byRarity[6] ?? 0;
  const five = stats.byRarity[5] ?? 0;
  const grouped = new Intl.NumberFormat(language);
  const hint = t('stats.ui.calcMayDifferHint', '计算方式可能和实际情况有出入，仅供参考。');
  const byFilter = (all: string, character: string, weapon: string) =>
    filter === 'character' ? character : filter === 'weapon' ? weapon : all;
  const subtitle = (count: number) => t('stats.ui.poolSummary.subtitle', '累计 {{count}} 抽', { count });

  return (
    <div className="vk-stats">
      <Card>
        <CardBody className="vk-stats-summary">
          <div className="vk-stats-summary__top">
            <CategoryFilterTabs value={filter} onChange={onFilter} reduced={reduced} />
            <div className="vk-stats-consume">
              <span className="vk-tone--muted">{t('stats.ui.cumulativeConsume', '累计消耗')}</span>
              {filter !== 'weapon' && (
                <span className="vk-stats-consume__item" data-kind="character">
                  <ItemIcon src={ORIGINIUM_ICON} alt={t('stats.ui.originium', '嵌晶玉')} size={16} named />
                  <span className="vk-stats-consume__value">{grouped.format(consumption.characterCost)}</span>
                  <HelpTooltip text={hint} />
                </span>
              )}
              {filter !== 'character' && (
                <span className="vk-stats-consume__item" data-kind="weapon">
                  <ItemIcon src={ARMORY_QUOTA_ICON} alt={t('stats.ui.armoryQuota', '武库配额')} size={16} named />
                  <span className="vk-stats-consume__value">{grouped.format(consumption.weaponCost)}</span>
                  <HelpTooltip text={hint} />
                </span>
              )}
            </div>
          </div>

          <div className="vk-stats-tiles">
            <StatTile icon={<Hash size={22} />} tone="brand" value={stats.total} label={t('stats.totalPulls', '总抽数')} />
            <StatTile
              icon={<Star size={22} />}
              tone="orange"
              value={six}
              label={t('stats.total6Star', '6星数量')}
              subValue={formatShare(six, stats.total) + '%'}
            />
            <StatTile
              icon={<Sparkles size={22} />}
              tone="amber"
              value={five}
              label={t('stats.total5Star', '5星数量')}
              subValue={formatShare(five, stats.total) + '%'}
            />
          </div>

          <div className="vk-stats-pool-tiles">
            <PoolSummaryTile
              title={t('stats.ui.poolTabs.special', '限定池')}
              subtitle={subtitle(overview.special.total)}
              left={t('stats.ui.poolSummary.metricSpecialLeft', '6★：{{six}} / 歪：{{off}}', {
                six: overview.special.six,
                off: overview.special.off,
              })}
              right={t('stats.ui.poolSummary.metricSpecialRight', 'UP平均：{{avg}} 抽', { avg: formatAverage(overview.special.upAvg) })}
              counts={overview.special.counts}
              reducedMotion={reduced}
              accent="purple"
            />
            <PoolSummaryTile
              title={t('stats.ui.poolTabs.weapon', '武器池')}
              subtitle={subtitle(overview.weapon.total)}
              left={t('stats.ui.poolSummary.metricWeaponLeft', '6★：{{six}} / 歪：{{off}}', {
                six: overview.weapon.six,
                off: overview.weapon.off,
              })}
              right={t('stats.ui.poolSummary.metricWeaponRight', 'UP平均：{{avg}} 抽', { avg: formatAverage(overview.weapon.upAvg) })}
              counts={overview.weapon.counts}
              reducedMotion={reduced}
              accent="amber"
            />
            <PoolSummaryTile
              title={t('stats.ui.poolTabs.standard', '常驻池')}
              subtitle={subtitle(overview.standard.total)}
              left={t('stats.ui.poolSummary.metricStandardLeft', '6★：{{six}}', { six: overview.standard.six })}
              right={t('stats.ui.poolSummary.metricStandardRight', '6★平均：{{avg}} 抽', {
                avg: formatAverage(overview.standard.sixAvg),
              })}
              counts={overview.standard.counts}
              reducedMotion={reduced}
              accent="blue"
            />
          </div>
        </CardBody>
      </Card>

      <Card>
        <CardHeader className="vk-stats-card-header">
          <SectionHeading icon={<BarChart3 size={20} />} tone="blue" title={t('stats.poolStats', '卡池统计')}>
            {t('stats.poolStatsDesc', '各卡池抽取情况')}
          </SectionHeading>
          <FiveStarSwitch value={showFiveStars} onToggle={onToggleFiveStars} />
        </CardHeader>
        <CardBody>
          <div className="vk-pool-tabs" role="tablist">
            {POOL_TABS.map((key) => (
              <button
                key={key}
                type="button"
                role="tab"
                aria-selected={tab === key}
                className={cx('vk-pool-tabs__tab', tab === key && 'vk-pool-tabs__tab--active')}
                onClick={() => onTab(key)}
              >
                {t(POOL_TAB_LABEL_KEYS[key], POOL_TAB_LABEL_DEFAULTS[key])}
                <span className="vk-pool-tabs__count">({counts[key]})</span>
              </button>
            ))}
          </div>
          <div className="vk-pool-tab-area">
            <div key={tab} className={cx(!reduced && 'vk-tab-panel')} role="tabpanel">
              <PoolTabPanel tab={tab} figures={figures} showFiveStars={showFiveStars} />
            </div>
          </div>
        </CardBody>
      </Card>

      <div className="vk-stats-pair">
        <Card>
          <CardHeader>
            <SectionHeading icon={<Star size={20} />} tone="orange" title={t('stats.recent6Star', '最近6星')}>
              {byFilter(
                t('stats.recent6StarDesc', '最近获得的6星干员/武器'),
                t('stats.recent6StarDescChar', '最近获得的6星干员'),
                t('stats.recent6StarDescWeapon', '最近获得的6星武器'),
              )}
            </SectionHeading>
          </CardHeader>
          <CardBody>
            {recent.length === 0 ? (
              <div className="vk-empty-state">
                <Star size={32} className="vk-empty-state__icon" aria-hidden="true" />
                <p>{t('stats.no6Star', '暂无6星记录')}</p>
              </div>
            ) : (
              <ul className="vk-recent-list">
                {recent.map((r) => (
                  <RecentSixStar key={r.recordUid} record={r} />
                ))}
              </ul>
            )}
          </CardBody>
        </Card>
        <Card>
          <CardHeader>
            <SectionHeading icon={<TrendingUp size={20} />} tone="purple" title={t('stats.rarityDist', '稀有度分布')}>
              {byFilter(
                t('stats.rarityDistDesc', '各稀有度获取占比'),
                t('stats.rarityDistDescChar', '各稀有度干员获取占比'),
                t('stats.rarityDistDescWeapon', '各稀有度武器获取占比'),
              )}
            </SectionHeading>
          </CardHeader>
          <CardBody className="vk-rarity-dist">
            {rarityDistribution(stats).map((share) => (
              <RarityBar
                key={share.rarity}
                rarity={share.rarity}
                count={share.count}
                percentage={share.percentage}
                tone={RARITY_TONE[share.rarity]}
                units={t('stats.units', '个')}
              />
            ))}
          </CardBody>
        </Card>
      </div>
    </div>
  );
}

const RARITY_TONE: Record<6 | 5 | 4, Tone> = { 6: 'orange', 5: 'amber', 4: 'purple' };

const FILTER_ICON: Record<CategoryFilter, { icon: typeof BarChart3; tone: Tone | 'brand' }> = {
  all: { icon: BarChart3, tone: 'brand' },
  character: { icon: User, tone: 'blue' },
  weapon: { icon: Sword, tone: 'amber' },
};

const FILTER_LABEL: Record<CategoryFilter, [string, string]> = {
  all: ['stats.allCategories', '全部'],
  character: ['stats.characterCategory', '干员'],
  weapon: ['stats.weaponCategory', '武器'],
};

function CategoryFilterTabs({ value, onChange, reduced }: { value: CategoryFilter; onChange: (v: CategoryFilter) => void; reduced: boolean }) {
  const { t } = useTranslation();
  const index = CATEGORY_FILTERS.indexOf(value);
  return (
    <div className="vk-seg-filter vk-stats-filter" role="tablist" aria-label={t('stats.filterBy', '筛选类别')}>
      <span
        className="vk-seg-filter__indicator"
        aria-hidden="true"
        style={{ transform: `translateX(${index * 100}%)`, transition: reduced ? 'none' : undefined }}
      />
      {CATEGORY_FILTERS.map((key) => {
        const active = key === value;
        const { icon: Icon, tone } = FILTER_ICON[key];
        const [labelKey, fallback] = FILTER_LABEL[key];
        return (
          <button
            key={key}
            type="button"
            role="tab"
            aria-selected={active}
            className={cx('vk-stats-filter__tab', active && 'vk-stats-filter__tab--active')}
            onClick={() => onChange(key)}
          >
            <Icon size={16} className={active ? `vk-tone--${tone}` : 'vk-tone--muted'} aria-hidden="true" />
            {t(labelKey, fallback)}
          </button>
        );
      })}
    </div>
  );
}

function SectionHeading({ icon, tone, title, children }: { icon: ReactNode; tone: Tone; title: string; children: ReactNode }) {
  return (
    <div className="vk-section-heading">
      <span className={cx('vk-section-heading__icon', `vk-section-heading__icon--${tone}`)} aria-hidden="true">
        {icon}
      </span>
      <div>
        <h3 className="vk-section-heading__title">{title}</h3>
        <p className="vk-section-heading__desc">{children}</p>
      </div>
    </div>
  );
}

interface PoolTabPanelProps {
  tab: PoolTab;
  figures: PageFigures;
  showFiveStars: boolean;
}

function PoolTabPanel({ tab, figures, showFiveStars }: PoolTabPanelProps) {
  const { t } = useTranslation();
  const { poolData, sharedPity, fixed } = figures;
  if (tab === 'special') {
    if (poolData.special.length === 0) {
      return <PoolEmpty icon={<User size={32} />} text={t('stats.ui.poolEmpty.special', '暂无限定池抽卡记录')} />;
    }
    return (
      <div className="vk-pool-list">
        <SharedPityPanel pityStatus={sharedPity} />
        {poolData.special.map((group, i) => (
          <CharacterPoolCard key={group.poolId} group={group} showFiveStars={showFiveStars} defaultExpanded={i === 0} />
        ))}
      </div>
    );
  }
  if (tab === 'weapon') {
    if (poolData.weapon.length === 0) {
      return <PoolEmpty icon={<Sword size={32} />} text={t('stats.ui.poolEmpty.weapon', '暂无武器池抽卡记录')} />;
    }
    return (
      <div className="vk-pool-list">
        {poolData.weapon.map((group, i) => (
          <WeaponPoolCard key={group.poolId} group={group} showFiveStars={showFiveStars} defaultExpanded={i === 0} />
        ))}
      </div>
    );
  }
  if (tab === 'standard') {
    return (
      <FixedPoolPanel
        poolName={t('stats.ui.poolTabs.standard', '常驻池')}
        records={poolData.standard}
        figures={fixed.standard}
        showFiveStars={showFiveStars}
        isStandardPool
      />
    );
  }
  return (
    <FixedPoolPanel
      poolName={t('stats.ui.poolTabs.beginner', '新手池')}
      records={poolData.beginner}
      figures={fixed.beginner}
      showFiveStars={showFiveStars}
    />
  );
}

function PoolEmpty({ icon, text }: { icon: ReactNode; text: string }) {
  return (
    <div className="vk-empty-state">
      <span className="vk-empty-state__icon" aria-hidden="true">
        {icon}
      </span>
      <p>{text}</p>
    </div>
  );
}

function RecentSixStar({ record }: { record: UnifiedRecord }) {
  const isWeapon = record.category === 'weapon';
  return (
    <li className="vk-recent">
      {isWeapon ? (
        <WeaponAvatar weaponId={record.weaponId} rarity={6} size="md" />
      ) : (
        <CharacterAvatar charId={record.charId} rarity={6} size="md" />
      )}
      <div className="vk-recent__text">
        <div className="vk-recent__name">
          {isWeapon ? <Sword size={12} aria-hidden="true" /> : <User size={12} aria-hidden="true" />}
          <ToneText tone="orange">{record.itemName}</ToneText>
          {record.isFree && (
            <span className="vk-chip vk-chip--green">
              <Gift size={12} aria-hidden="true" />
              免费
            </span>
          )}
        </div>
        <div className="vk-recent__pool">{record.poolName}</div>
      </div>
      <span className="vk-recent__date">{formatDate(record.gachaTs)}</span>
    </li>
  );
}
