import type { ComponentPropsWithRef, ReactElement, ReactNode } from 'react';
import { cx } from './cx';

export type ButtonVariant = 'primary' | 'secondary' | 'accent' | 'ghost';
export type ButtonSize = 'sm' | 'md' | 'lg';

export interface ButtonProps extends ComponentPropsWithRef<'button'> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  /** Shows the spinner in place of the icon and disables the button. */
  loading?: boolean;
  icon?: ReactElement;
  children?: ReactNode;
}

export function Button({
  variant = 'primary',
  size = 'md',
  loading = false,
  icon,
  disabled = false,
  className,
  children,
  ...rest
}: ButtonProps) {
  const lead = loading ? <span className="vk-spinner" aria-hidden="true" /> : icon;
  return (
    <button
      {...rest}
      className={cx('vk-btn', `vk-btn--${variant}`, `vk-btn--${size}`, className)}
      disabled={disabled || loading}
      aria-busy={loading || undefined}
    >
      {lead && <span className="vk-btn__icon">{lead}</span>}
      {children != null && children !== false && <span className="vk-btn__label">{children}</span>}
    </button>
  );
}
