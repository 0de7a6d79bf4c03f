import type { ComponentPropsWithRef } from 'react';
import { cx } from './cx';

export type BadgeVariant =
  | 'default'
  | 'brand'
  | 'version'
  | 'success'
  | 'warning'
  | 'error'
  | 'rarity6'
  | 'rarity5'
  | 'rarity4'
  | 'rarity3';

export interface BadgeProps extends ComponentPropsWithRef<'span'> {
  variant?: BadgeVariant;
}

export function Badge({ variant = 'default', className, ...rest }: BadgeProps) {
  return <span {...rest} className={cx('vk-badge', `vk-badge--${variant}`, className)} />;
}
