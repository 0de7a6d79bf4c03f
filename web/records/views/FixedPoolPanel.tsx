import { AlertCircle, BarChart3, Gift, Sparkles, Star, TrendingUp } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from '../../shell/i18n';
import type { UnifiedRecord } from '../../store/types';
import { fixedPoolCounts, fixedPoolFigures, SELECTOR_PULLS, type FixedPoolFigures } from '../stats/fixedPool';
import { FIVE_STAR_PITY, SIX_STAR_PITY } from '../stats/pity';
import { formatCompactCount } from './format';
import { ARMORY_QUOTA_ICON, ItemIcon, MeterRow, ToneText, type Tone } from './parts';
import { FixedSegmentRow } from './SegmentRow';

/** Colour of the standard pool's 6★ pity (its own thresholds). */
export function standardPityTone(current: number): Tone {
  if (current > 40) return 'red';
  if (current > 20) return 'yellow';
  return 'green';
}

export interface FixedPoolPanelProps {
  poolName: string;
  /** The pool's records, newest first. */
  records: UnifiedRecord[];
  showFiveStars: boolean;
  isStandardPool?: boolean;
  /** The panel's figures for these records, made beforehand; without them the panel makes them itself. */
  figures?: FixedPoolFigures;
}

/** The standard or beginner pool: its runs, and for the standard pool its pity box. */
export function FixedPoolPanel({ poolName, records, showFiveStars, isStandardPool = false, figures: given }: FixedPoolPanelProps) {
  const { t } = useTranslation();
  const [made, setMade] = useState<{ records: UnifiedRecord[]; figures: FixedPoolFigures } | null>(null);
  const counts = useMemo(() => given ?? fixedPoolCounts(records, isStandardPool), [given, records, isStandardPool]);

  // Without given figures, the pull order and the runs wait for a task of their own after the
  // first display (an effect of a click may still run in the click's task): a long history must
  // not hold up showing the tab.
  useEffect(() => {
    if (given) return;
    const later = setTimeout(() => setMade({ records, figures: fixedPoolFigures(records, isStandardPool) }), 0);
    return () => clearTimeout(later);
  }, [given, records, isStandardPool]);
  const ordered = given ?? (made?.records === records ? made.figures : null);

  if (records.length === 0) {
    return (
      <div className="vk-empty-state" aria-label={poolName}>
        <BarChart3 size={32} className="vk-empty-state__icon" aria-hidden="true" />
        <p>{t('stats.ui.poolEmpty.fixed', '暂无抽卡记录')}</p>
      </div>
    );
  }

  const pulls = t('stats.pulls', '抽');
  const segments = ordered?.segments ?? null;
  const newest = segments?.[0];
  const current = newest && !newest.sixStar ? newest.pulls : 0;
  const fivePity = ordered?.fivePity ?? 0;
  const { n, six, five, quota, times, rest, progress } = counts;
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
            value={`${current}/${SIX_STAR_PITY} ${pulls}`}
            valueTone={sixTone}
            fill={sixTone}
            percent={(current / SIX_STAR_PITY) * 100}
          />
          <MeterRow
            row="five"
            lead={<Sparkles size={14} className="vk-tone--amber" aria-hidden="true" />}
            label={t('stats.ui.standardPool.pity5Star', '距5★保底')}
            value={`${fivePity}/${FIVE_STAR_PITY} ${pulls}`}
            valueTone={fivePity >= FIVE_STAR_PITY ? 'red' : 'amber'}
            fill={fivePity >= FIVE_STAR_PITY ? 'red' : 'amber'}
            percent={(fivePity / FIVE_STAR_PITY) * 100}
          />
          <MeterRow
            row="select300"
            lead={<Gift size={14} className="vk-tone--purple" aria-hidden="true" />}
            label={t('stats.ui.standardPool.select300', '300抽自选（一次性）')}
            value={times >= 1 ? t('stats.ui.standardPool.obtained', '已获得') : `${progress}/${SELECTOR_PULLS} ${pulls}`}
            valueTone={times >= 1 ? 'green' : 'purple'}
            fill={times >= 1 ? 'green' : 'purple'}
            percent={times >= 1 ? 100 : (progress / SELECTOR_PULLS) * 100}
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
