// Figure tiles and bars of the statistics page.
import { Sparkles } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { useTranslation } from '../../shell/i18n';
import { cx } from '../../shell/ui';
import { RarityBadge } from './ItemAvatar';
import { useCountUp, useReducedMotion } from './motion';
import { AnimatedBar, ToneText, type Tone } from './parts';
import type { RarityCounts } from '../stats/overview';

/** A number that counts up to its value (700 ms, ease-out cubic); shown at once under reduced motion. */
export function AnimatedNumber({ value, duration = 700 }: { value: number; duration?: number }) {
  const reduced = useReducedMotion();
  return <>{useCountUp(value, reduced, duration)}</>;
}

export function FiveStarSwitch({ value, onToggle }: { value: boolean; onToggle: () => void }) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      className="vk-five-switch"
      aria-pressed={value}
      title={value ? t('stats.ui.fiveStarSwitchOnTitle', '关闭 5 星展示') : t('stats.ui.fiveStarSwitchOffTitle', '开启 5 星展示')}
      onClick={onToggle}
    >
      <Sparkles size={16} className={value ? 'vk-tone--amber' : 'vk-tone--muted'} aria-hidden="true" />
      <span>{t('stats.ui.fiveStarSwitch', '5星展示')}</span>
      <span className="vk-five-switch__track" data-on={value} aria-hidden="true">
        <span className="vk-five-switch__knob" />
      </span>
    </button>
  );
}

export interface StatTileProps {
  icon: ReactNode;
  /** Background and colour role of the icon box. */
  tone: Tone | 'brand';
  value: number | string;
  label: string;
  subValue?: string;
}

export function StatTile({ icon, tone, value, label, subValue }: StatTileProps) {
  return (
    <div className="vk-stat-tile vk-stat-tile__layout">
      <span className={cx('vk-stat-tile__icon', `vk-stat-tile__icon--${tone}`)}>{icon}</span>
      <div className="vk-stat-tile__text">
        <div className="vk-stat-tile__value">{typeof value === 'number' ? <AnimatedNumber value={value} /> : value}</div>
        <div className="vk-stat-tile__label">{label}</div>
        {subValue !== undefined && <div className="vk-stat-tile__sub">{subValue}</div>}
      </div>
    </div>
  );
}

const STACK: { rarity: 6 | 5 | 4; tone: Tone }[] = [
  { rarity: 6, tone: 'orange' },
  { rarity: 5, tone: 'amber' },
  { rarity: 4, tone: 'purple' },
];

/** The 6★/5★/4★ shares as one bar; hovering a part names its figures. */
export function RarityStackBar({ counts, reducedMotion }: { counts: RarityCounts; reducedMotion: boolean }) {
  const { t } = useTranslation();
  const [hovered, setHovered] = useState<number | null>(null);
  const sum = counts[6] + counts[5] + counts[4];
  if (sum === 0) return null;
  let offset = 0;
  const parts = STACK.filter((p) => counts[p.rarity] > 0).map((p) => {
    const share = (counts[p.rarity] / sum) * 100;
    const part = { ...p, count: counts[p.rarity], share, left: offset };
    offset += share;
    return part;
  });
  const shown = parts.find((p) => p.rarity === hovered);
  return (
    <div className="vk-rarity-stack">
      <div className="vk-rarity-stack__bar" role="img" aria-label={t('stats.ui.rarityAria', '6/5/4★分布')}>
        {parts.map((p) => (
          <span
            key={p.rarity}
            className={cx('vk-rarity-stack__part', `vk-tone-bg--${p.tone}`)}
            data-rarity={p.rarity}
            style={{ width: p.share + '%', transition: reducedMotion ? 'none' : undefined }}
            onMouseEnter={() => setHovered(p.rarity)}
            onMouseLeave={() => setHovered((h) => (h === p.rarity ? null : h))}
          />
        ))}
      </div>
      {shown && (
        <span className="vk-rarity-stack__tip" style={{ left: shown.left + shown.share / 2 + '%' }}>
          {t('stats.ui.rarityTooltip', '{{rarity}}★：{{count}}（{{pct}}%）', {
            rarity: shown.rarity,
            count: shown.count,
            pct: shown.share.toFixed(2),
          })}
        </span>
      )}
    </div>
  );
}

export interface PoolSummaryTileProps {
  title: string;
  subtitle: string;
  left: string;
  right: string;
  counts: RarityCounts;
  reducedMotion: boolean;
  accent: Tone;
}

export function PoolSummaryTile({ title, subtitle, left, right, counts, reducedMotion, accent }: PoolSummaryTileProps) {
  return (
    <div className="vk-stat-tile vk-pool-tile">
      <ToneText tone={accent} className="vk-pool-tile__title">
        {title}
      </ToneText>
      <div className="vk-pool-tile__subtitle">{subtitle}</div>
      <div className="vk-pool-tile__metrics">
        <span className="vk-pool-tile__left">{left}</span>
        <span className="vk-pool-tile__right">{right}</span>
      </div>
      <RarityStackBar counts={counts} reducedMotion={reducedMotion} />
    </div>
  );
}

export interface RarityBarProps {
  rarity: number;
  count: number;
  percentage: number;
  tone: Tone;
  units: string;
}

export function RarityBar({ rarity, count, percentage, tone, units }: RarityBarProps) {
  return (
    <div className="vk-rarity-bar" data-rarity={rarity}>
      <div className="vk-rarity-bar__head">
        <RarityBadge rarity={rarity} />
        <span className="vk-rarity-bar__count">
          {count}
          <span className="vk-rarity-bar__units">{units}</span>
        </span>
        <ToneText tone={tone} className="vk-rarity-bar__pct">
          {percentage.toFixed(2)}%
        </ToneText>
      </div>
      <AnimatedBar percent={percentage} tone={tone} height={12} />
    </div>
  );
}
