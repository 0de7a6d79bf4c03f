import {
  AlertCircle,
  ArrowRight,
  Calendar,
  ChevronLeft,
  ChevronRight,
  ChevronsLeft,
  ChevronsRight,
  History,
  Loader2,
  Search,
} from 'lucide-react';
import { useEffect, useMemo, useState, type ReactElement } from 'react';
import { useNavigate } from 'react-router-dom';
import { useTranslation } from '../../shell/i18n';
import { useUnreadableStorage } from '../../shell/layout/StorageNotice';
import { Badge, Button, Card, CardBody, CardHeader, Input } from '../../shell/ui';
import type { UnifiedRecord } from '../../store';
import { formatDateTime, toTimestampMs } from '../../store/dates';
import { useAccounts, useGachaRecordsData } from '../../store/hooks';
import { prepareStatsWorker, usePageOrder } from '../stats/figuresClient';
import { characterPoolKind } from '../stats/pools';
import { CharacterAvatar, RarityBadge, WeaponAvatar } from '../views';

export type PoolFilter = 'all' | 'special' | 'weapon' | 'standard' | 'beginner';
export type DateFilter = 'all' | 'yesterday' | 'today' | 'last7days' | 'thisMonth';
export type RarityFilter = 0 | 6 | 5 | 4;

export interface RecordFilters {
  pool: PoolFilter;
  date: DateFilter;
  rarity: RarityFilter;
  search: string;
}

interface Option<V> {
  value: V;
  labelKey: string;
  zh: string;
}

export const POOL_OPTIONS: Option<PoolFilter>[] = [
  { value: 'all', labelKey: 'records.allPools', zh: '全部卡池' },
  { value: 'special', labelKey: 'records.specialPool', zh: '限定池' },
  { value: 'weapon', labelKey: 'records.weaponPool', zh: '武器池' },
  { value: 'standard', labelKey: 'records.standardPool', zh: '常驻池' },
  { value: 'beginner', labelKey: 'records.beginnerPool', zh: '新手池' },
];

export const DATE_OPTIONS: Option<DateFilter>[] = [
  { value: 'all', labelKey: 'records.dateAll', zh: '全部日期' },
  { value: 'yesterday', labelKey: 'records.dateYesterday', zh: '昨日' },
  { value: 'today', labelKey: 'records.dateToday', zh: '今日' },
  { value: 'last7days', labelKey: 'records.dateLast7Days', zh: '近七日' },
  { value: 'thisMonth', labelKey: 'records.dateThisMonth', zh: '本月' },
];

export const RARITY_OPTIONS: Option<RarityFilter>[] = [
  { value: 0, labelKey: 'records.allRarity', zh: '全部稀有度' },
  { value: 6, labelKey: 'records.rarity6', zh: '6星' },
  { value: 5, labelKey: 'records.rarity5', zh: '5星' },
  { value: 4, labelKey: 'records.rarity4', zh: '4星' },
];

export const PAGE_SIZES = [10, 20, 30, 50, 100] as const;

const DAY_MS = 86_400_000;

// By the pool kind, as the import and the statistics classify pools ("standard_1" is a standard
// pool). This page's own rule: "special" takes every other character record, so each one is in
// some list.
function inPool(record: UnifiedRecord, pool: PoolFilter): boolean {
  if (pool === 'all') return true;
  if (pool === 'weapon') return record.category === 'weapon';
  if (record.category !== 'character') return false;
  const kind = characterPoolKind(record.poolId);
  if (pool === 'special') return kind !== 'standard' && kind !== 'beginner';
  return kind === pool;
}

/** The local-time range [from, to) of a date filter, or null for "all". */
export function dateRange(filter: DateFilter, now: Date): [number, number] | null {
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  switch (filter) {
    case 'all':
      return null;
    case 'today':
      return [midnight, midnight + DAY_MS];
    case 'yesterday':
      return [midnight - DAY_MS, midnight];
    case 'last7days':
      return [midnight - 6 * DAY_MS, midnight + DAY_MS];
    case 'thisMonth':
      return [new Date(now.getFullYear(), now.getMonth(), 1).getTime(), new Date(now.getFullYear(), now.getMonth() + 1, 1).getTime()];
  }
}

/** The records the filters keep, in the given order. */
export function filterRecords(records: readonly UnifiedRecord[], filters: RecordFilters, now = new Date()): UnifiedRecord[] {
  const range = dateRange(filters.date, now);
  // Lower-cased but not trimmed: a leading blank takes part in the comparison.
  const needle = filters.search.trim() === '' ? null : filters.search.toLowerCase();
  return records.filter((r) => {
    if (!inPool(r, filters.pool)) return false;
    if (range) {
      const t = toTimestampMs(r.gachaTs);
      if (t < range[0] || t >= range[1]) return false;
    }
    if (filters.rarity !== 0 && r.rarity !== filters.rarity) return false;
    if (needle === null) return true;
    return String(r.itemName ?? '').toLowerCase().includes(needle) || String(r.poolName ?? '').toLowerCase().includes(needle);
  });
}

export const pageCount = (count: number, size: number) => Math.max(1, Math.ceil(count / size));

const clamp = (n: number, low: number, high: number) => Math.min(Math.max(n, low), high);

/** The page after a size change, chosen so that the first record of the old page stays in view. */
export function resizedPage(page: number, oldSize: number, newSize: number, count: number): number {
  return clamp(Math.floor(((page - 1) * oldSize) / newSize) + 1, 1, pageCount(count, newSize));
}

/** The page a jump text asks for (its leading base-10 integer, clamped), or null when it names none. */
export function jumpTarget(text: string, pages: number): number | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const n = Number.parseInt(trimmed, 10);
  return Number.isNaN(n) ? null : clamp(n, 1, pages);
}

const NO_RECORDS: UnifiedRecord[] = [];

const rarityTextClass = (rarity: number) => `vk-rarity-text--${rarity >= 3 && rarity <= 6 ? rarity : 'other'}`;

export function RecordsPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { activeUid, activeAccount, loading: accountsLoading } = useAccounts();
  const { gachaRecords, weaponRecords, loading: recordsLoading } = useGachaRecordsData(activeUid);
  // What cannot be read is not "nothing stored": while the store cannot be read, an account
  // without lists (its read failed) is told as unreadable, never as one of 0 records.
  const unreadable = useUnreadableStorage();
  const unshown = unreadable !== null && gachaRecords.length === 0 && weaponRecords.length === 0;

  const [filters, setFilters] = useState<RecordFilters>({ pool: 'all', date: 'all', rarity: 0, search: '' });
  const [page, setPage] = useState(1);
  const [size, setSize] = useState<number>(PAGE_SIZES[0]);
  const [jumpText, setJumpText] = useState('');

  useEffect(() => {
    prepareStatsWorker();
  }, []);

  // Newest first, ordered once per change of the records beside the statistics, off the page's thread.
  const order = usePageOrder(gachaRecords, weaponRecords, !accountsLoading && !recordsLoading && activeAccount !== null && !unshown);
  const ordered = order?.listed ?? NO_RECORDS;
  const filtered = useMemo(() => filterRecords(ordered, filters), [ordered, filters]);
  const pages = pageCount(filtered.length, size);
  // The records (or their order) are still on their way: the filters and the page wait with them.
  const loading = accountsLoading || recordsLoading || (activeAccount !== null && !unshown && !order);
  // The list may have shrunk under the current page.
  const current = loading ? page : clamp(page, 1, pages);
  if (current !== page) setPage(current);
  const shown = useMemo(() => filtered.slice((current - 1) * size, current * size), [filtered, current, size]);

  const setFilter = <K extends keyof RecordFilters>(key: K, value: RecordFilters[K]) => {
    setFilters((f) => ({ ...f, [key]: value }));
    setPage(1);
  };
  const changeSize = (next: number) => {
    setPage(resizedPage(current, size, next, filtered.length));
    setSize(next);
  };
  const jump = () => {
    const target = jumpTarget(jumpText, pages);
    if (target === null) return;
    setPage(target);
    setJumpText('');
  };

  if (loading) {
    return (
      <div className="vk-records">
        <Card>
          <CardBody className="vk-records-state">
            <Loader2 size={40} className="vk-records-spin" aria-hidden="true" />
            <p>{t('common.loading', '加载中...')}</p>
          </CardBody>
        </Card>
      </div>
    );
  }

  if (!activeAccount || unshown) {
    return (
      <div className="vk-records">
        <Card>
          <CardBody className="vk-records-state">
            <AlertCircle size={40} aria-hidden="true" />
            <p className="vk-records-state__title">{unreadable?.title ?? t('records.noAccount', '未选择账号')}</p>
            <p className="vk-records-state__hint">{unreadable?.hint ?? t('records.noAccountHint', '请先添加并选择一个游戏账号')}</p>
            {!unreadable && (
              <Button variant="accent" onClick={() => navigate('/account')}>
                {t('records.goAddAccount', '添加账号')}
              </Button>
            )}
          </CardBody>
        </Card>
      </div>
    );
  }

  const total = t('records.total', '共 {{count}} 条', { count: filtered.length });
  const optionsOf = <V,>(options: Option<V>[]): [string, string][] => options.map((o) => [String(o.value), t(o.labelKey, o.zh)]);

  return (
    <div className="vk-records">
      <Card>
        <CardBody className="vk-records-filters">
          <div className="vk-records-search">
            <Input
              icon={<Search size={16} />}
              placeholder={t('records.searchPlaceholder', '搜索名称...')}
              value={filters.search}
              onChange={(e) => setFilter('search', e.target.value)}
            />
          </div>
          <Select
            label={t('records.colPool', '卡池')}
            value={filters.pool}
            options={optionsOf(POOL_OPTIONS)}
            onChange={(v) => setFilter('pool', v as PoolFilter)}
          />
          <Select
            label={t('records.colTime', '时间')}
            icon={<Calendar size={16} />}
            value={filters.date}
            options={optionsOf(DATE_OPTIONS)}
            onChange={(v) => setFilter('date', v as DateFilter)}
          />
          <Select
            label={t('records.colRarity', '稀有度')}
            value={String(filters.rarity)}
            options={optionsOf(RARITY_OPTIONS)}
            onChange={(v) => setFilter('rarity', Number(v) as RarityFilter)}
          />
          <Badge variant="brand" data-testid="filtered-total">
            {total}
          </Badge>
        </CardBody>
      </Card>

      <Card>
        <CardHeader>
          <div className="vk-records-head">
            <History size={20} aria-hidden="true" />
            <div>
              <h2 className="vk-records-head__title">{t('records.title', '抽卡记录')}</h2>
              <p className="vk-records-head__sub">{[activeAccount.roles[0]?.nickName, activeAccount.channelName].filter(Boolean).join(' · ')}</p>
            </div>
          </div>
        </CardHeader>
        <CardBody>
          {filtered.length === 0 ? (
            <div className="vk-records-state">
              <History size={40} className="vk-records-state__icon--faded" aria-hidden="true" />
              <p className="vk-records-state__title">{t('records.empty', '暂无抽卡记录')}</p>
              <p className="vk-records-state__hint">{t('records.emptyHint', '点击下方按钮同步记录')}</p>
              <Button variant="accent" onClick={() => navigate('/sync')}>
                {t('records.goSync', '去同步')}
              </Button>
            </div>
          ) : (
            <>
              <div role="table" className="vk-records-table">
                <div role="row" className="vk-records-grid vk-records-table__head">
                  <span role="columnheader" className="vk-records-col-name">
                    {t('records.colName', '名称')}
                  </span>
                  <span role="columnheader" className="vk-records-col-rarity">
                    {t('records.colRarity', '稀有度')}
                  </span>
                  <span role="columnheader" className="vk-records-col-pool">
                    {t('records.colPool', '卡池')}
                  </span>
                  <span role="columnheader" className="vk-records-col-time">
                    {t('records.colTime', '时间')}
                  </span>
                </div>
                {shown.map((record) => (
                  <RecordRow key={record.recordUid} record={record} newLabel={t('common.new', '新')} />
                ))}
              </div>
              <div className="vk-records-footer">
                <div className="vk-records-footer__side">
                  <span>{t('records.pageSize', '每页')}</span>
                  <select
                    className="vk-input vk-select vk-select--sm"
                    aria-label={t('records.pageSize', '每页')}
                    value={size}
                    onChange={(e) => changeSize(Number(e.target.value))}
                  >
                    {PAGE_SIZES.map((s) => (
                      <option key={s} value={s}>
                        {s}
                      </option>
                    ))}
                  </select>
                  <span>{t('records.perPage', '条')}</span>
                  <span className="vk-records-footer__gap" data-testid="page-status">
                    {pages > 1 ? (
                      <>
                        {t('records.page', '第 {{current}} / {{total}} 页', { current, total: pages })}
                        <span className="vk-records-footer__gap">· {total}</span>
                      </>
                    ) : (
                      total
                    )}
                  </span>
                </div>
                {pages > 1 && (
                  <div className="vk-records-footer__side">
                    <PageButton label={t('records.first', '首页')} icon={<ChevronsLeft size={16} />} disabled={current === 1} onClick={() => setPage(1)} />
                    <PageButton label={t('records.prev', '上一页')} icon={<ChevronLeft size={16} />} disabled={current === 1} onClick={() => setPage(current - 1)} />
                    <PageButton label={t('records.next', '下一页')} icon={<ChevronRight size={16} />} disabled={current === pages} onClick={() => setPage(current + 1)} />
                    <PageButton label={t('records.last', '末页')} icon={<ChevronsRight size={16} />} disabled={current === pages} onClick={() => setPage(pages)} />
                    <span className="vk-records-footer__gap">{t('records.jump', '跳转')}</span>
                    <input
                      className="vk-input vk-records-jump"
                      aria-label={t('records.jump', '跳转')}
                      placeholder={t('records.pageNumber', '页码')}
                      inputMode="numeric"
                      pattern="[0-9]*"
                      value={jumpText}
                      onChange={(e) => setJumpText(e.target.value)}
                      onBlur={jump}
                      onKeyDown={(e) => {
                        if (e.key === 'Enter') {
                          e.preventDefault();
                          jump();
                        }
                      }}
                    />
                    <Button
                      variant="secondary"
                      size="sm"
                      icon={<ArrowRight size={14} />}
                      aria-label={t('records.go', '前往')}
                      disabled={jumpText.trim() === ''}
                      onClick={jump}
                    >
                      <span className="vk-records-go-word">{t('records.go', '前往')}</span>
                    </Button>
                  </div>
                )}
              </div>
            </>
          )}
        </CardBody>
      </Card>
    </div>
  );
}

function Select({
  label,
  icon,
  value,
  options,
  onChange,
}: {
  label: string;
  icon?: ReactElement;
  value: string;
  options: [string, string][];
  onChange: (value: string) => void;
}) {
  return (
    <span className="vk-select-wrap">
      {icon}
      <select className={icon ? 'vk-input vk-select vk-select--with-icon' : 'vk-input vk-select'} aria-label={label} value={value} onChange={(e) => onChange(e.target.value)}>
        {options.map(([v, text]) => (
          <option key={v} value={v}>
            {text}
          </option>
        ))}
      </select>
    </span>
  );
}

function PageButton({ label, icon, disabled, onClick }: { label: string; icon: ReactElement; disabled: boolean; onClick: () => void }) {
  return <Button variant="secondary" size="sm" icon={icon} title={label} aria-label={label} disabled={disabled} onClick={onClick} />;
}

function RecordRow({ record, newLabel }: { record: UnifiedRecord; newLabel: string }) {
  return (
    <div role="row" className="vk-records-grid vk-records-row" data-record-uid={record.recordUid}>
      <span role="cell" className="vk-records-col-name">
        {record.category === 'weapon' ? (
          <WeaponAvatar weaponId={record.weaponId} rarity={record.rarity} size="sm" isEmpty={!record.weaponId} />
        ) : (
          <CharacterAvatar charId={record.charId} rarity={record.rarity} size="sm" isEmpty={!record.charId} />
        )}
        <span className={`vk-records-ellipsis ${rarityTextClass(record.rarity)}`}>{record.itemName}</span>
        {record.isNew && <Badge variant="success">{newLabel}</Badge>}
      </span>
      <span role="cell" className="vk-records-col-rarity">
        <RarityBadge rarity={record.rarity} />
      </span>
      <span role="cell" className="vk-records-col-pool vk-records-ellipsis">
        {record.poolName}
      </span>
      <span role="cell" className="vk-records-col-time">
        {formatDateTime(record.gachaTs)}
      </span>
    </div>
  );
}
