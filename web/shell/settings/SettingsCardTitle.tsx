import type { ReactElement } from 'react';
import { cx } from '../ui';

export type CardTint = 'red' | 'blue' | 'purple' | 'none';

/** The icon, title and description line of a settings card header. */
export function SettingsCardTitle({
  icon,
  tint,
  title,
  desc,
  danger = false,
}: {
  icon: ReactElement;
  tint: CardTint;
  title: string;
  desc: string;
  danger?: boolean;
}) {
  return (
    <div className="vk-settings-card-title">
      <span className={cx('vk-settings-card-icon', `vk-settings-card-icon--${tint}`)} aria-hidden="true">
        {icon}
      </span>
      <div className="vk-settings-card-text">
        <h2 className={cx('vk-settings-card-heading', danger && 'vk-settings-card-heading--danger')}>{title}</h2>
        <p className="vk-settings-card-desc">{desc}</p>
      </div>
    </div>
  );
}
