// Small pieces the pool views share: colour tones, bars, collapsible bodies, item icons.
import { useState, type ReactNode } from 'react';
import { cx } from '../../shell/ui';
import { carriedImage } from './images';
import { useDeferredFill, useReducedMotion } from './motion';
import './views.css';

export type Tone = 'green' | 'yellow' | 'orange' | 'red' | 'amber' | 'purple' | 'cyan' | 'blue' | 'muted' | 'secondary';

/** Text in one of the views' colour roles. */
export function ToneText({ tone, className, children }: { tone: Tone; className?: string; children: ReactNode }) {
  return (
    <span className={cx(`vk-tone--${tone}`, className)} data-tone={tone}>
      {children}
    </span>
  );
}

/** A coloured dot before a row label. */
export function Dot({ tone }: { tone: Tone }) {
  return <span className={cx('vk-dot', `vk-tone-bg--${tone}`)} aria-hidden="true" />;
}

export interface BarProps {
  /** Fill width in percent; clamped to 0–100. */
  percent: number;
  tone: Tone;
  height: number;
  /** "grow": the theme's 0.6 s progress fill; "plain": a 300 ms width change. */
  motion?: 'grow' | 'plain';
  still?: boolean;
  className?: string;
}

export function clampPercent(percent: number): number {
  return Number.isFinite(percent) ? Math.min(Math.max(percent, 0), 100) : 0;
}

export function Bar({ percent, tone, height, motion = 'grow', still = false, className }: BarProps) {
  return (
    <div className={cx('vk-bar', className)} style={{ height }}>
      <div
        className={cx('vk-bar__fill', `vk-tone-bg--${tone}`, motion === 'grow' ? 'vk-progress-fill' : 'vk-bar__fill--plain')}
        data-tone={tone}
        style={{ width: clampPercent(percent) + '%', transition: still ? 'none' : undefined }}
      />
    </div>
  );
}

/** A bar that starts empty and grows to its value in the next frame (at once under reduced motion). */
export function AnimatedBar({ percent, ...rest }: Omit<BarProps, 'motion' | 'still'>) {
  const reduced = useReducedMotion();
  const shown = useDeferredFill(clampPercent(percent), reduced);
  return <Bar {...rest} percent={shown} motion="grow" still={reduced} />;
}

/** The theme's expandable section; closed, its content takes no focus either. */
export function Collapse({ id, expanded, children }: { id: string; expanded: boolean; children: ReactNode }) {
  // A body that was never opened is not built: a long history's closed cards cost nothing. Once
  // opened it stays, so that closing it again slides it shut.
  const [opened, setOpened] = useState(expanded);
  if (expanded && !opened) setOpened(true);
  return (
    <div id={id} className="vk-collapse" data-expanded={expanded ? 'true' : 'false'} inert={!expanded}>
      <div className="vk-collapse__inner">{(expanded || opened) && children}</div>
    </div>
  );
}

/**
 * An embedded item icon that disappears when its image cannot be shown; with `named`, the item's
 * name stands in its place instead, so that a bare figure beside it still says what it counts.
 */
export function ItemIcon({ src, alt, size, named = false }: { src: string; alt: string; size: number; named?: boolean }) {
  const [failed, setFailed] = useState(false);
  if (failed || carriedImage(src) === null) return named ? <span className="vk-item-icon-name">{alt}</span> : null;
  return <img className="vk-item-icon" src={src} alt={alt} width={size} height={size} onError={() => setFailed(true)} />;
}

export const ORIGINIUM_ICON = '/vkimg/gameEntryId=926.png';
export const ARMORY_QUOTA_ICON = '/vkimg/gameEntryId=930.png';

/** Stands for a variable in a translated text whose value is drawn in its own colour. */
export const VALUE_MARK = '\u0000';

/** A translated text made with `VALUE_MARK` as a variable, with the value put in its place in a colour. */
export function ValueLabel({ text, value, tone }: { text: string; value: ReactNode; tone: Tone }) {
  const at = text.indexOf(VALUE_MARK);
  if (at < 0) return <span>{text}</span>;
  return (
    <span>
      {text.slice(0, at)}
      <ToneText tone={tone}>{value}</ToneText>
      {text.slice(at + VALUE_MARK.length)}
    </span>
  );
}

export interface MeterRowProps {
  /** A dot or an icon before the label. */
  lead: ReactNode;
  label: ReactNode;
  value: ReactNode;
  valueTone?: Tone;
  percent: number;
  fill: Tone;
  below?: ReactNode;
  row: string;
}

/** A labelled row with its value and an animated 8 px bar (milestones and pity boxes). */
export function MeterRow({ lead, label, value, valueTone, percent, fill, below, row }: MeterRowProps) {
  return (
    <div className="vk-meter" data-row={row}>
      <div className="vk-meter__head">
        <span className="vk-meter__label">
          {lead}
          {label}
        </span>
        {valueTone ? (
          <ToneText tone={valueTone} className="vk-meter__value">
            {value}
          </ToneText>
        ) : (
          <span className="vk-meter__value">{value}</span>
        )}
      </div>
      <AnimatedBar percent={percent} tone={fill} height={8} />
      {below}
    </div>
  );
}
