import type { ComponentPropsWithRef } from 'react';
import { cx } from './cx';

export interface CardProps extends ComponentPropsWithRef<'div'> {
  /** Grows a little with a deeper shadow while the pointer is over it. */
  hover?: boolean;
}

export function Card({ hover = false, className, ...rest }: CardProps) {
  return <div {...rest} className={cx('vk-card', hover && 'vk-card--hover', className)} />;
}

export interface CardHeaderProps extends ComponentPropsWithRef<'div'> {
  noBorder?: boolean;
  /** The striped strip of a view's first or main card. */
  accent?: boolean;
}

export function CardHeader({ noBorder = false, accent = false, className, ...rest }: CardHeaderProps) {
  return (
    <div
      {...rest}
      className={cx('vk-card-header', !noBorder && 'vk-card-header--border', accent && 'vk-card-header--accent', className)}
    />
  );
}

export function CardBody({ className, ...rest }: ComponentPropsWithRef<'div'>) {
  return <div {...rest} className={cx('vk-card-body', className)} />;
}
