import { AlertCircle, BarChart3, Gift, Sparkles, Star, TrendingUp } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from '../../shell/i18n';
import type { UnifiedRecord } from '../../store/types';
import { computeArmoryQuota, orderPulls, segmentsOfOrdered, type PullSegment } from '../stats';
import { formatCompactCount } from './format';
import { ARMORY_QUOTA_ICON, ItemIcon, MeterRow, ToneText, type Tone } from './parts';
import { FixedSegmentRow } from './SegmentRow';

const SELECTOR_EVERY = 300;

/** Colour of the standard pool's 6★ pity (its own thresholds). */
export function standardPityTone(current: number): Tone {
  if (current > 40) return 'red';
  if (current > 20) return 'yellow';
  return 'green';
}

/** Over records in pull order: those from the newest backwards before the first 5★ or 6★, free ones included. */
export function fiveStarPityOf(ordered: readonly UnifiedRecord[]): number {
  let count = 0;
  for (let i = ordered.length - 1; i >= 0 && ordered[i].rarity < 5; i--) count++;
  return count;
}

/** The one-time 300-pull selector: claims made and pulls still missing for the next one. */
export function selectorProgress(n: number): { times: number; rest: number; progress: number } {
  const progress = n % SELECTOR_EVERY;
  return { times: Math.floor(n / SELECTOR_EVERY), rest: progress === 0 ? 0 : SELECTOR_EVERY - progress, progress };
}

export interface FixedPoolPanelProps {
  poolName: string;
  /** The pool's records, newest first. */
  records: UnifiedRecord[];
  showFiveStars: boolean;
  isStandardPool?: boolean;
}

/** The standard or beginner pool: its runs, and for the standard pool its pity box. */
export function FixedPoolPanel({ poolName, records, showFiveStars, isStandardPool = false }: FixedPoolPanelProps) {
  const { t } = useTranslation();
  const [segments, setSegments] = useState<PullSegment[] | null>(null);
  // One sort serves the runs and the 5★ pity.
  const ordered = useMemo(() => orderPulls(records), [records]);

  // After the first display: a long history must not hold up showing the tab.
  useEffect(() => {
    setSegments(segmentsOfOrdered(ordered, null));
  }, [ordered]);

  const figures = useMemo(() => {
    let six = 0;
    let five = 0;
    for (const r of records) {
      if (r.rarity === 6) six++;
      else if (r.rarity === 5) five++;
    }
    return {
      six,
      five,
      quota: isStandardPool ? computeArmoryQuota(records) : 0,
      fivePity: fiveStarPityOf(ordered),
      ...selectorProgress(records.length),
    };
  }, [records, ordered, isStandardPool]);

  if (records.length === 0) {
    return (
      <div className="vk-empty-state" aria-label={poolName}>
        <BarChart3 size={32} className="vk-empty-state__icon" aria-hidden="true" />
        <p>{t('stats.ui.poolEmpty.fixed', '暂无抽卡记录')}</p>
      </div>
    );
  }

  const pulls = t('stats.pulls', '抽');
  const n = records.length;
  const newest = segments?.[0];
  const current = newest && !newest.sixStar ? newest.pulls : 0;
  const { six, five, quota, fivePity, times, rest, progress } = figures;
  const sixTone = standardPityTone(current);

  return (
    <div className="vk-fixed-pool" aria-label={poolName}>
      <div className="vk-fixed-pool__summary">
        <span>{t('stats.ui.poolSummary.subtitle', '累计 {{count}} 抽', { count: n })}</span>
        <ToneText tone="orange">{t('stats.ui.poolSummary.sixStarLabel', '6★：{{count}}', { count: six })}</ToneText>
        {showFiveStars && five > 0 && (
          <ToneText tone="amber">{t('stats.ui.poolSummary.fiveStarLabel', '5★：{{count}}', { count: five })}</ToneText>
        )}
        {isStandardPool && quota > 0 && (
          <span className="vk-armory-quota">
            <ItemIcon src={ARMORY_QUOTA_ICON} alt={t('stats.ui.armoryQuota', '武库配额')} size={16} />
            <span className="vk-armory-quota-label">{t('stats.ui.armoryQuotaProduced', '累计产出')}</span>
            <span className="vk-armory-quota-value">{formatCompactCount(quota)}</span>
          </span>
        )}
      </div>

      {!isStandardPool && current > 0 && (
        <p className="vk-fixed-pool__current">{t('stats.ui.currentPityLabel', '当前 {{count}} 抽', { count: current })}</p>
      )}

      <div className="vk-segments">
        {segments === null ? (
          <span className="vk-spinner vk-segments__spinner" role="status" />
        ) : (
          segments.map((segment, i) => (
            <FixedSegmentRow key={segment.sixStar?.recordUid ?? 'open-' + i} segment={segment} showFiveStars={showFiveStars} />
          ))
        )}
      </div>

      {isStandardPool && (
        <div className="vk-pity-box">
          <div className="vk-panel-title">
            <TrendingUp size={16} className="vk-tone--blue" aria-hidden="true" />
            <span>{t('stats.ui.standardPool.pityTitle', '保底状态')}</span>
          </div>
          <MeterRow
            row="six"
            lead={<Star size={14} className={`vk-tone--${sixTone}`} aria-hidden="true" />}
            label={t('stats.ui.standardPool.pity6Star', '距6★保底')}
            value={`${current}/80 ${pulls}`}
            valueTone={sixTone}
            fill={sixTone}
            percent={(current / 80) * 100}
          />
          <MeterRow
            row="five"
            lead={<Sparkles size={14} className="vk-tone--amber" aria-hidden="true" />}
            label={t('stats.ui.standardPool.pity5Star', '距5★保底')}
            value={`${fivePity}/10 ${pulls}`}
            valueTone={fivePity >= 10 ? 'red' : 'amber'}
            fill={fivePity >= 10 ? 'red' : 'amber'}
            percent={(fivePity / 10) * 100}
          />
          <MeterRow
            row="select300"
            lead={<Gift size={14} className="vk-tone--purple" aria-hidden="true" />}
            label={t('stats.ui.standardPool.select300', '300抽自选（一次性）')}
            value={times >= 1 ? t('stats.ui.standardPool.obtained', '已获得') : `${progress}/${SELECTOR_EVERY} ${pulls}`}
            valueTone={times >= 1 ? 'green' : 'purple'}
            fill={times >= 1 ? 'green' : 'purple'}
            percent={times >= 1 ? 100 : (progress / SELECTOR_EVERY) * 100}
            below={
              times >= 1 &&
              rest > 0 && (
                <ToneText tone="muted" className="vk-meter__below">
                  {t('stats.ui.standardPool.nextRemaining', '下一次还差 {{count}} 抽', { count: rest })}
                </ToneText>
              )
            }
          />
          <hr className="vk-pool-card-divider" />
          <p className="vk-pity-box__note">
            <AlertCircle size={12} className="vk-tone--blue" aria-hidden="true" />
            {t('stats.ui.standardPool.pityNote', '6★和5★保底在「常驻寻访」池内继承')}
          </p>
        </div>
      )}
    </div>
  );
}
