import { Gift } from 'lucide-react';
import { useTranslation } from '../../shell/i18n';
import type { UnifiedRecord } from '../../store/types';
import { findPoolItemId, isUpItem, SIX_STAR_PITY, type FreeSegment, type PoolConfig, type PullSegment } from '../stats';
import { FiveStarChips } from './FiveStarChips';
import type { ItemEntry } from './format';
import { CharacterAvatar } from './ItemAvatar';
import { useDeferredFill, useReducedMotion } from './motion';
import { Bar, clampPercent, ToneText, type Tone } from './parts';

/** Colour of a run's length: short runs are green, long ones red. */
export function segmentTone(pulls: number): Tone {
  if (pulls <= 20) return 'green';
  if (pulls <= 40) return 'yellow';
  return 'red';
}

function fiveStarEntries(
  records: readonly UnifiedRecord[],
  idOf: (r: UnifiedRecord) => string | undefined,
  config: PoolConfig | null,
): ItemEntry[] {
  return records.map((r) => ({ id: idOf(r), name: r.itemName, isUp: isUpItem(r.itemName, config) }));
}

/** The 6★'s name in orange, or a muted text when the row has none. */
function SixStarName({ record, missing }: { record: UnifiedRecord | undefined; missing: string }) {
  return (
    <ToneText tone={record ? 'orange' : 'muted'} className="vk-segment__name">
      {record ? record.itemName : missing}
    </ToneText>
  );
}

interface RunRowProps {
  segment: PullSegment;
  showFiveStars: boolean;
  maxPulls: number;
  /** UP ring and off-banner badge on the avatar. */
  marks: boolean;
  chipId: (r: UnifiedRecord) => string | undefined;
  poolConfig: PoolConfig | null;
}

function RunRow({ segment, showFiveStars, maxPulls, marks, chipId, poolConfig }: RunRowProps) {
  const { t } = useTranslation();
  const reduced = useReducedMotion();
  const shown = useDeferredFill(clampPercent((segment.pulls / maxPulls) * 100), reduced);
  const six = segment.sixStar;
  const tone = segmentTone(segment.pulls);
  return (
    <div className="vk-segment">
      <div className="vk-segment__row">
        <div className="vk-segment__item" style={{ width: 128 }}>
          <CharacterAvatar
            charId={segment.charId}
            rarity={6}
            size="md"
            isUp={marks && segment.isUp === true}
            showOffBanner={marks && six !== undefined && !segment.isUp}
            isEmpty={six === undefined}
            emptyType="unknown"
          />
          <SixStarName record={six} missing={t('stats.ui.progress.notObtained', '未出')} />
        </div>
        <Bar className="vk-segment__bar" percent={shown} tone={tone} height={16} still={reduced} />
        <span className="vk-segment__pulls vk-pulls-label" data-visible={shown > 0} style={reduced ? { transition: 'none' } : undefined}>
          {segment.pulls} {t('stats.pulls', '抽')}
        </span>
      </div>
      {showFiveStars && (
        <FiveStarChips entries={fiveStarEntries(segment.fiveStars, chipId, poolConfig)} kind="character" indent={144} />
      )}
    </div>
  );
}

export interface SegmentRowProps {
  segment: PullSegment;
  poolConfig: PoolConfig | null;
  showFiveStars: boolean;
  maxPulls?: number;
}

/** One run of a limited banner, closed by its 6★ or still open. */
export function SegmentRow({ segment, poolConfig, showFiveStars, maxPulls = SIX_STAR_PITY }: SegmentRowProps) {
  return (
    <RunRow
      segment={segment}
      poolConfig={poolConfig}
      showFiveStars={showFiveStars}
      maxPulls={maxPulls}
      marks
      chipId={(r) => r.charId || findPoolItemId(r.itemName, poolConfig)}
    />
  );
}

export interface FixedSegmentRowProps {
  segment: PullSegment;
  showFiveStars: boolean;
  maxPulls?: number;
}

/** A run of the standard or beginner pool: no UP marks, chip ids from the records only. */
export function FixedSegmentRow({ segment, showFiveStars, maxPulls = SIX_STAR_PITY }: FixedSegmentRowProps) {
  return (
    <RunRow
      segment={segment}
      poolConfig={null}
      showFiveStars={showFiveStars}
      maxPulls={maxPulls}
      marks={false}
      chipId={(r) => r.charId || undefined}
    />
  );
}

export interface FreeSegmentRowProps {
  freeSegment: FreeSegment;
  poolConfig: PoolConfig | null;
}

/** What the banner's free ten-pull gave. */
export function FreeSegmentRow({ freeSegment, poolConfig }: FreeSegmentRowProps) {
  const { t } = useTranslation();
  if (!freeSegment.hasFree || freeSegment.freeCount === 0) return null;
  const six = freeSegment.freeSixStar;
  return (
    <div className="vk-free-segment">
      <div className="vk-segment__item">
        <CharacterAvatar
          charId={six ? findPoolItemId(six.itemName, poolConfig) : undefined}
          size="md"
          isUp={freeSegment.freeSixStarIsUp}
          showOffBanner={six !== undefined && !freeSegment.freeSixStarIsUp}
          isEmpty={six === undefined}
          // The red cross says "no free 6★"; a free 6★ without a portrait gets the "?".
          emptyType={six === undefined ? 'failed' : 'unknown'}
        />
        <SixStarName record={six} missing={t('stats.ui.freeSegment.noUp', '未出UP')} />
      </div>
      <span className="vk-free-segment__title">{t('stats.ui.freeSegment.title', '免费十连结果')}</span>
      <span className="vk-free-segment__side">
        <ToneText tone="green">
          {freeSegment.freeCount} {t('stats.pulls', '抽')}
        </ToneText>
        <span className="vk-chip vk-chip--green">
          <Gift size={12} aria-hidden="true" />
          {t('stats.ui.freeSegment.free', '免费')}
        </span>
      </span>
    </div>
  );
}
