import { useId, type ComponentPropsWithRef, type ReactElement, type ReactNode } from 'react';
import { cx } from './cx';

export interface InputProps extends ComponentPropsWithRef<'input'> {
  label?: ReactNode;
  /** Shown at the right end of the label row; needs `label`. */
  labelRight?: ReactNode;
  /** Leading icon inside the field. */
  icon?: ReactElement;
  /** Marks the field red and shows the text below it; hides `hint`. */
  error?: string;
  hint?: string;
}

export function Input({
  label,
  labelRight,
  icon,
  error,
  hint,
  className,
  id,
  'aria-describedby': describedBy,
  ...rest
}: InputProps) {
  const ownId = useId();
  const inputId = id ?? ownId;
  const note = error ? 'error' : hint ? 'hint' : null;
  const noteId = `${inputId}-note`;
  return (
    <div className="vk-field">
      {label != null && (
        <div className="vk-field__label-row">
          <label className="vk-field__label" htmlFor={inputId}>
            {label}
          </label>
          {labelRight}
        </div>
      )}
      <div className="vk-field__control">
        {icon && (
          <span className="vk-field__icon" aria-hidden="true">
            {icon}
          </span>
        )}
        <input
          {...rest}
          id={inputId}
          className={cx('vk-input', icon && 'vk-input--with-icon', error && 'vk-input--error', className)}
          aria-invalid={error ? true : undefined}
          aria-describedby={cx(describedBy, note && noteId) || undefined}
        />
      </div>
      {note && (
        <p id={noteId} className={note === 'error' ? 'vk-field__error' : 'vk-field__hint'}>
          {note === 'error' ? error : hint}
        </p>
      )}
    </div>
  );
}
Input.displayName = 'Input';
