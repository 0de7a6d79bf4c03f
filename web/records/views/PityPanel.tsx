import { AlertCircle, ChevronDown, Sparkles, Star, TrendingUp } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from '../../shell/i18n';
import { cx } from '../../shell/ui';
import { FIVE_STAR_PITY, SIX_STAR_PITY, type PityStatus } from '../stats';
import { Bar, Collapse, ToneText, type Tone } from './parts';

/** Colour of the limited 6★ pity: hard pity, boost zone, past 50, else calm. */
export function sixStarPityTone(status: PityStatus): Tone {
  if (status.isHardPity) return 'red';
  if (status.isInProbBoostZone) return 'orange';
  if (status.pityTo6Star > 50) return 'yellow';
  return 'green';
}

export interface PityPanelProps {
  pityStatus: PityStatus;
  borderless?: boolean;
  className?: string;
}

export function PityPanel({ pityStatus, borderless = false, className }: PityPanelProps) {
  const { t } = useTranslation();
  const pulls = t('stats.pulls', '抽');
  const tone6 = sixStarPityTone(pityStatus);
  const tone5: Tone = pityStatus.pityTo5Star >= FIVE_STAR_PITY ? 'red' : 'amber';
  return (
    <div className={cx('vk-pity-panel', !borderless && 'vk-pity-panel--bordered', className)}>
      <div className="vk-panel-title">
        <TrendingUp size={16} className="vk-tone--purple" aria-hidden="true" />
        <span>{t('stats.ui.pityPanel.title', '保底状态')}</span>
      </div>

      <div className="vk-pity-row" data-row="six">
        <div className="vk-pity-row__head">
          <span className="vk-pity-row__label">
            <Star size={14} className={`vk-tone--${tone6}`} data-tone={tone6} aria-hidden="true" />
            {t('stats.ui.pityPanel.toSixStar', '距6★小保底')}
          </span>
          <ToneText tone={tone6} className="vk-pity-row__value">
            {pityStatus.pityTo6Star}/{SIX_STAR_PITY} {pulls}
          </ToneText>
        </div>
        <Bar percent={(pityStatus.pityTo6Star / SIX_STAR_PITY) * 100} tone={tone6} height={8} motion="plain" />
        {pityStatus.isInProbBoostZone && (
          <div className="vk-pity-hint vk-tone--orange">
            <AlertCircle size={12} aria-hidden="true" />
            {t('stats.ui.pityPanel.probBoostHint', '已进入概率提升区（65抽后每抽+5%）')}
          </div>
        )}
        {pityStatus.isHardPity && (
          <div className="vk-pity-hint vk-tone--red">
            <AlertCircle size={12} aria-hidden="true" />
            {t('stats.ui.pityPanel.hardPityHint', '已触发保底！下次必出6★')}
          </div>
        )}
      </div>

      <div className="vk-pity-row" data-row="five">
        <div className="vk-pity-row__head">
          <span className="vk-pity-row__label">
            <Sparkles size={14} className="vk-tone--amber" aria-hidden="true" />
            {t('stats.ui.pityPanel.toFiveStar', '距5★保底')}
          </span>
          <ToneText tone={tone5} className="vk-pity-row__value">
            {pityStatus.pityTo5Star}/{FIVE_STAR_PITY} {pulls}
          </ToneText>
        </div>
        <Bar percent={(pityStatus.pityTo5Star / FIVE_STAR_PITY) * 100} tone={tone5} height={8} motion="plain" />
      </div>

      {pityStatus.currentStreak > 0 && (
        <>
          <hr className="vk-pool-card-divider" />
          <div className="vk-pity-streak">
            <span>{t('stats.ui.pityPanel.currentStreak', '已垫抽数（自上次6★）')}</span>
            <ToneText tone="purple">
              {pityStatus.currentStreak} {pulls}
            </ToneText>
          </div>
        </>
      )}

      <hr className="vk-pool-card-divider" />
      <div className="vk-pity-notes">
        <div>
          <AlertCircle size={12} className="vk-tone--blue" aria-hidden="true" />
          {t('stats.ui.pityPanel.inheritTitle', '6★和5★保底在「特许寻访」间继承')}
        </div>
        <div>
          <AlertCircle size={12} className="vk-tone--green" aria-hidden="true" />
          {t('stats.ui.pityPanel.freeNotCounted', '免费十连不计入保底计数')}
        </div>
      </div>
    </div>
  );
}

export const SHARED_PITY_BODY_ID = 'shared-special-pity-panel';

/** The pity that runs across all limited banners; starts collapsed. */
export function SharedPityPanel({ pityStatus }: { pityStatus: PityStatus }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  return (
    <div className="vk-shared-pity">
      <button
        type="button"
        className="vk-shared-pity__header"
        aria-expanded={open}
        aria-controls={SHARED_PITY_BODY_ID}
        onClick={() => setOpen((v) => !v)}
      >
        <span className="vk-shared-pity__title">{t('stats.ui.sharedPityTitle', '特许寻访共享保底')}</span>
        <span className="vk-shared-pity__side">
          <ToneText tone="purple">{t('stats.ui.currentPityLabel', '当前 {{count}} 抽', { count: pityStatus.pityTo6Star })}</ToneText>
          <ChevronDown size={16} className="vk-chevron" data-open={open} aria-hidden="true" />
        </span>
      </button>
      <Collapse id={SHARED_PITY_BODY_ID} expanded={open}>
        <PityPanel pityStatus={pityStatus} borderless />
      </Collapse>
    </div>
  );
}
