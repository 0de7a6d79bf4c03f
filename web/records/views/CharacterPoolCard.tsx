import { ChevronDown } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from '../../shell/i18n';
import { findPoolItemId, isSpecialPoolId, type PoolSummary } from '../stats';
import { formatCompactCount } from './format';
import { HelpTooltip } from './HelpTooltip';
import { CharacterAvatar } from './ItemAvatar';
import { MilestonesPanel } from './MilestonesPanel';
import { ARMORY_QUOTA_ICON, Collapse, ItemIcon, ToneText } from './parts';
import { PityPanel } from './PityPanel';
import { PoolCardFrame } from './PoolCardFrame';
import { FreeSegmentRow, SegmentRow } from './SegmentRow';

export interface CharacterPoolCardProps {
  group: PoolSummary;
  showFiveStars: boolean;
  defaultExpanded?: boolean;
}

/** Runs closed by a 6★ that is not the banner's UP, free ones included. */
export function countOffBanner(group: PoolSummary): number {
  return group.segments.filter((s) => s.sixStar !== undefined && !s.isUp).length;
}

export function CharacterPoolCard({ group, showFiveStars, defaultExpanded = true }: CharacterPoolCardProps) {
  const { t } = useTranslation();
  const [expanded, setExpanded] = useState(defaultExpanded);
  const [pityOpen, setPityOpen] = useState(false);
  // An id that reads "special" only after lower-casing gets the pity details instead.
  const isSpecial = isSpecialPoolId(group.poolId);
  const config = group.poolConfig;
  const upId = config ? findPoolItemId(config.pool?.up6_name, config) : undefined;
  const off = countOffBanner(group);
  const bodyId = 'pool-group-' + group.poolId;
  const pityId = 'pool-pity-' + group.poolId;

  const summary = (large: boolean) => (
    <>
      <span>{t('stats.ui.poolSummary.subtitle', '累计 {{count}} 抽', { count: group.total })}</span>
      {group.sixStarCount > 0 && (
        <ToneText tone="orange">{t('stats.ui.poolSummary.sixStarLabel', '6★：{{count}}', { count: group.sixStarCount })}</ToneText>
      )}
      {showFiveStars && group.fiveStarCount > 0 && (
        <ToneText tone="amber">{t('stats.ui.poolSummary.fiveStarLabel', '5★：{{count}}', { count: group.fiveStarCount })}</ToneText>
      )}
      {off > 0 && <ToneText tone="red">{t('stats.ui.poolSummary.offBannerLabel', '歪：{{count}}', { count: off })}</ToneText>}
      {group.armoryQuota > 0 && (
        <span className="vk-armory-quota">
          <ItemIcon src={ARMORY_QUOTA_ICON} alt={t('stats.ui.armoryQuota', '武库配额')} size={large ? 20 : 16} />
          <span className="vk-armory-quota-label">{t('stats.ui.armoryQuotaProduced', '累计产出')}</span>
          <span className="vk-armory-quota-value">{formatCompactCount(group.armoryQuota)}</span>
          <span className="vk-pool-card__interactive">
            <HelpTooltip text={t('stats.ui.calcMayDifferHint', '计算方式可能和实际情况有出入，仅供参考。')} />
          </span>
        </span>
      )}
    </>
  );

  return (
    <PoolCardFrame
      poolId={group.poolId}
      poolName={group.poolName}
      bodyId={bodyId}
      expanded={expanded}
      onToggle={() => setExpanded((v) => !v)}
      avatar={(size) => <CharacterAvatar charId={upId} size={size} isUp />}
      summary={summary}
    >
      <hr className="vk-pool-card-divider" />
      <div className="vk-segments">
        {group.segments.map((segment, i) => (
          <SegmentRow
            key={segment.sixStar?.recordUid ?? 'open-' + i}
            segment={segment}
            poolConfig={config}
            showFiveStars={showFiveStars}
          />
        ))}
      </div>
      <FreeSegmentRow freeSegment={group.freeSegment} poolConfig={config} />
      {isSpecial && group.specialMilestones && <MilestonesPanel milestones={group.specialMilestones} />}
      <div className="vk-pool-card__footer">
        <hr className="vk-pool-card-divider" />
        {isSpecial ? (
          <p className="vk-pool-card__note">
            {t(
              'stats.ui.pityDetailsDesc',
              '6★/5★保底为「特许寻访」跨池继承，已在上方“特许寻访共享保底”卡片中展示；本池卡片仅展示当期里程碑与本池内出货记录。',
            )}
          </p>
        ) : (
          <>
            <button
              type="button"
              className="vk-pity-details-toggle"
              aria-expanded={pityOpen}
              aria-controls={pityId}
              onClick={() => setPityOpen((v) => !v)}
            >
              {t('stats.ui.pityDetailsTitle', '保底状态详情')}
              <ChevronDown size={16} className="vk-chevron" data-open={pityOpen} aria-hidden="true" />
            </button>
            <Collapse id={pityId} expanded={pityOpen}>
              <PityPanel pityStatus={group.pityStatus} />
            </Collapse>
          </>
        )}
      </div>
    </PoolCardFrame>
  );
}
