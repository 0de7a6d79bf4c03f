import { Gift, TrendingUp } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from '../../shell/i18n';
import type { UnifiedRecord } from '../../store/types';
import { findPoolItemId, isUpItem, type ClaimSession, type PoolConfig, type WeaponPoolSummary } from '../stats';
import { FiveStarChips } from './FiveStarChips';
import { WeaponAvatar } from './ItemAvatar';
import { Dot, MeterRow, ToneText, VALUE_MARK, ValueLabel } from './parts';
import { PoolCardFrame } from './PoolCardFrame';

/** The record's own weapon id, else the id its name has in the pool's definition. */
export function resolveWeaponId(record: UnifiedRecord, definition: PoolConfig | null): string | undefined {
  const own = record.category === 'weapon' ? record.weaponId : undefined;
  return own || findPoolItemId(record.itemName, definition);
}

export interface WeaponPoolCardProps {
  group: WeaponPoolSummary;
  showFiveStars: boolean;
  defaultExpanded?: boolean;
}

interface ClaimRowProps {
  claim: ClaimSession;
  config: PoolConfig | null;
  upName: string | undefined;
  boxName: string;
  giftName: string;
  showFiveStars: boolean;
}

function ClaimRow({ claim, config, upName, boxName, giftName, showFiveStars }: ClaimRowProps) {
  const { t } = useTranslation();
  const fives = claim.records.filter((r) => r.rarity === 5);
  return (
    <div className="vk-claim">
      <div className="vk-claim__row">
        <div className="vk-claim__items" style={{ width: 144 }}>
          {claim.hasSixStar ? (
            <>
              {claim.sixStars.map((r) => {
                const isUp = isUpItem(r.itemName, config);
                return (
                  <WeaponAvatar
                    key={r.recordUid}
                    weaponId={resolveWeaponId(r, config)}
                    size="md"
                    isUp={isUp}
                    showOffBanner={!isUp && upName !== undefined}
                  />
                );
              })}
              <ToneText tone="orange" className="vk-claim__names">
                {claim.sixStars.map((r) => r.itemName).join('、')}
              </ToneText>
            </>
          ) : (
            <>
              <WeaponAvatar size="md" isEmpty emptyType="failed" />
              <ToneText tone="muted">{t('stats.ui.weaponPool.noSixStar', '未出6★')}</ToneText>
            </>
          )}
        </div>
        <div className="vk-claim__side">
          {claim.cumulativeReward && (
            <span className="vk-chip vk-chip--cyan" data-reward={claim.cumulativeReward}>
              <Gift size={12} aria-hidden="true" />
              {claim.cumulativeReward === 'box' ? boxName : giftName}
            </span>
          )}
          <ToneText tone={claim.hasSixStar ? 'orange' : 'secondary'}>
            {t('stats.ui.weaponPool.sessionNo', '第 {{no}} 次申领', { no: claim.sessionNo })}
          </ToneText>
        </div>
      </div>
      {showFiveStars && (
        <FiveStarChips
          entries={fives.map((r) => ({ id: resolveWeaponId(r, config), name: r.itemName, isUp: isUpItem(r.itemName, config) }))}
          kind="weapon"
          indent={40}
        />
      )}
    </div>
  );
}

/** One weapon pool: its ten-pull claims, their cumulative rewards and the claim-based pity. */
export function WeaponPoolCard({ group, showFiveStars, defaultExpanded = true }: WeaponPoolCardProps) {
  const { t } = useTranslation();
  const [expanded, setExpanded] = useState(defaultExpanded);
  const config = group.poolConfig;
  const status = group.status;
  const upName = config?.pool?.up6_name;
  const upId = findPoolItemId(upName, config);
  const boxName = config?.pool?.gift_weapon_box_name || t('stats.ui.weaponPool.fallbackBox', '补充武库箱');
  const giftName = config?.pool?.gift_weapon_reward_name || t('stats.ui.weaponPool.fallbackGift', '赠礼');
  const fiveCount = group.sessions.reduce((n, s) => n + s.records.filter((r) => r.rarity === 5).length, 0);
  const off = status.sixStarCount - status.up6Count;
  const since = status.sessionsSinceLastSixStar;
  const upMade = 8 - status.sessionsToUp6HardPity;
  const next = status.nextCumulativeReward;

  const summary = () => (
    <>
      <span>{t('stats.ui.weaponPool.totalSessions', '共 {{count}} 次申领', { count: status.totalSessions })}</span>
      {status.sixStarCount > 0 && (
        <ToneText tone="orange">{t('stats.ui.poolSummary.sixStarLabel', '6★：{{count}}', { count: status.sixStarCount })}</ToneText>
      )}
      {showFiveStars && fiveCount > 0 && (
        <ValueLabel text={t('stats.ui.poolSummary.fiveStarLabel', '5★：{{count}}', { count: VALUE_MARK })} value={fiveCount} tone="amber" />
      )}
      {off > 0 && (
        <ValueLabel text={t('stats.ui.poolSummary.offBannerLabel', '歪：{{count}}', { count: VALUE_MARK })} value={off} tone="red" />
      )}
    </>
  );

  return (
    <PoolCardFrame
      poolId={group.poolId}
      poolName={group.poolName}
      bodyId={'weapon-pool-' + group.poolId}
      expanded={expanded}
      onToggle={() => setExpanded((v) => !v)}
      avatar={(size) => <WeaponAvatar weaponId={upId} size={size} isUp />}
      summary={summary}
    >
      <hr className="vk-pool-card-divider" />
      <div className="vk-claims">
        {[...group.sessions].reverse().map((claim) => (
          <ClaimRow
            key={claim.sessionNo}
            claim={claim}
            config={config}
            upName={upName}
            boxName={boxName}
            giftName={giftName}
            showFiveStars={showFiveStars}
          />
        ))}
      </div>
      <div className="vk-pity-box">
        <div className="vk-panel-title">
          <TrendingUp size={16} className="vk-tone--blue" aria-hidden="true" />
          <span>{t('stats.ui.weaponPool.pityTitle', '保底')}</span>
        </div>
        <MeterRow
          row="six"
          lead={<Dot tone="orange" />}
          label={t('stats.ui.weaponPool.pitySixStar', '距6★保底（4次申领）')}
          value={`${since}/4`}
          valueTone={since >= 4 ? 'red' : 'secondary'}
          percent={(since / 4) * 100}
          fill={since >= 4 ? 'red' : 'orange'}
        />
        <MeterRow
          row="up"
          lead={<Dot tone="purple" />}
          label={t('stats.ui.weaponPool.pityUp', '距UP保底（8次申领，一期一次）')}
          value={status.hasUp6 ? t('stats.ui.weaponPool.hasUp', '已获得UP') : `${upMade}/8`}
          valueTone={status.hasUp6 ? 'green' : 'secondary'}
          percent={status.hasUp6 ? 100 : (upMade / 8) * 100}
          fill={status.hasUp6 ? 'green' : 'purple'}
          below={
            status.hasUp6 && (
              <ToneText tone="green" className="vk-meter__below">
                {t('stats.ui.weaponPool.hasUp', '已获得UP')}
              </ToneText>
            )
          }
        />
        <hr className="vk-pool-card-divider" />
        <div className="vk-panel-title">
          <Gift size={16} className="vk-tone--cyan" aria-hidden="true" />
          <span>{t('stats.ui.weaponPool.cumulativeRewardsTitle', '累计奖励')}</span>
        </div>
        <div className="vk-next-reward">
          <span>{t('stats.ui.weaponPool.next', '下一次')}</span>
          <ToneText tone="cyan">
            {t('stats.ui.weaponPool.nextRewardText', '{{reward}}：{{remaining}}（{{session}}）', {
              reward: next.type === 'box' ? boxName : giftName,
              remaining: t('stats.ui.weaponPool.remainingSessions', '还差 {{count}} 次', { count: next.remainingSessions }),
              session: t('stats.ui.weaponPool.sessionNo', '第 {{no}} 次申领', { no: next.atSessionNo }),
            })}
          </ToneText>
        </div>
      </div>
    </PoolCardFrame>
  );
}
