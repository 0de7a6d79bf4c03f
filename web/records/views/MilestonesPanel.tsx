import { Gift } from 'lucide-react';
import { useTranslation } from '../../shell/i18n';
import type { SpecialMilestones } from '../stats';
import { Dot, MeterRow, ToneText } from './parts';

export const TOKEN_EVERY = 240;

/** The per-banner milestones of a limited pool (free pulls left out). */
export function MilestonesPanel({ milestones }: { milestones: SpecialMilestones }) {
  const { t } = useTranslation();
  const pulls = t('stats.pulls', '抽');
  const n = milestones.nonFreePulls;
  const times = milestones.token240Times;
  const rest = n % TOKEN_EVERY;
  const tokenFull = times > 0 && rest === 0;
  return (
    <div className="vk-milestones">
      <div className="vk-milestones__head">
        <span className="vk-panel-title">
          <Gift size={16} className="vk-tone--purple" aria-hidden="true" />
          <span>{t('stats.ui.milestones.currentPeriod', '当期累计（不含免费）：')}</span>
          <span className="vk-milestones__total">
            {n} {pulls}
          </span>
        </span>
        <ToneText tone="muted" className="vk-milestones__note">
          {t('stats.ui.milestones.note', '60/120/240 里程碑按当期独立计算')}
        </ToneText>
      </div>

      <MeterRow
        row="infoBook"
        lead={<Dot tone="amber" />}
        label={t('stats.ui.milestones.infoBook', '60 抽：寻访情报书（一期一次）')}
        value={`${Math.min(n, 60)}/60`}
        valueTone={milestones.hasInfoBook60 ? 'green' : undefined}
        percent={(n / 60) * 100}
        fill={milestones.hasInfoBook60 ? 'green' : 'amber'}
        below={
          milestones.hasInfoBook60 && (
            <ToneText tone="green" className="vk-meter__below">
              {t('stats.ui.milestones.obtained', '已获得')}
            </ToneText>
          )
        }
      />
      <MeterRow
        row="up120"
        lead={<Dot tone="purple" />}
        label={t('stats.ui.milestones.up120', '120 抽：必得当期UP 6★（一期一次，不在卡池间继承）')}
        value={`${Math.min(n, 120)}/120`}
        valueTone={milestones.hasUp6 ? 'green' : undefined}
        percent={(n / 120) * 100}
        fill={milestones.hasUp6 ? 'green' : 'purple'}
        below={
          milestones.hasUp6 && (
            <ToneText tone="green" className="vk-meter__below">
              {t('stats.ui.weaponPool.hasUp', '已获得UP')}
            </ToneText>
          )
        }
      />
      <MeterRow
        row="token240"
        lead={<Dot tone="cyan" />}
        label={
          <>
            {t('stats.ui.milestones.token240', '240 抽：信物（可重复）')}
            {times > 0 && <span className="vk-chip vk-chip--cyan">×{times}</span>}
          </>
        }
        value={tokenFull ? `${TOKEN_EVERY}/${TOKEN_EVERY}` : `${rest}/${TOKEN_EVERY}`}
        percent={tokenFull ? 100 : (rest / TOKEN_EVERY) * 100}
        fill={tokenFull ? 'green' : 'cyan'}
        below={
          times > 0 && (
            <div className="vk-meter__below">
              <ToneText tone="cyan">{t('stats.ui.milestones.times', '{{count}} 次', { count: times })}</ToneText>
              {rest > 0 && (
                <ToneText tone="muted">
                  {t('stats.ui.milestones.nextRemaining', '（下次还差 {{count}} 抽）', { count: milestones.pullsToNextToken240 })}
                </ToneText>
              )}
            </div>
          )
        }
      />
    </div>
  );
}
