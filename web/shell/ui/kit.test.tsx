import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createRef } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Button } from './Button';
import { Input } from './Input';

afterEach(cleanup);

describe('Button', () => {
  it('while loading is disabled and shows the spinner in place of its icon, keeping the label', () => {
    const onClick = vi.fn();
    render(
      <Button loading icon={<svg data-testid="icon" />} onClick={onClick}>
        导出 JSON
      </Button>,
    );
    const button = screen.getByRole('button', { name: '导出 JSON' }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(screen.queryByTestId('icon')).toBeNull();
    expect(button.querySelector('.vk-spinner')).not.toBeNull();
    fireEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
  });

  it('forwards its reference and attributes and appends the caller class', () => {
    const ref = createRef<HTMLButtonElement>();
    render(<Button ref={ref} variant="ghost" size="sm" className="extra" aria-label="刷新" title="t" />);
    const button = screen.getByRole('button', { name: '刷新' });
    expect(ref.current).toBe(button);
    expect(button.className).toBe('vk-btn vk-btn--ghost vk-btn--sm extra');
    expect(button.getAttribute('title')).toBe('t');
  });
});

describe('Input', () => {
  it.each<[{ error?: string; hint?: string }, string | null, string | null]>([
    [{ error: '无效', hint: '提示' }, '无效', 'vk-field__error'],
    [{ hint: '提示' }, '提示', 'vk-field__hint'],
    [{}, null, null],
  ])('with %j shows %j below the field', (props, text, cls) => {
    const { container } = render(<Input label="账号 Token" {...props} />);
    const note = container.querySelector('.vk-field__error, .vk-field__hint');
    expect(note?.textContent ?? null).toBe(text);
    expect(note?.className ?? null).toBe(cls);
    const input = screen.getByLabelText('账号 Token');
    expect(input.getAttribute('aria-invalid')).toBe(props.error ? 'true' : null);
    expect(input.getAttribute('aria-describedby')).toBe(note ? note.id : null);
  });

  it('forwards its reference, attributes and class to the input element', () => {
    const ref = createRef<HTMLInputElement>();
    const onChange = vi.fn();
    render(<Input ref={ref} className="narrow" placeholder="页码" inputMode="numeric" maxLength={4} onChange={onChange} />);
    const input = screen.getByPlaceholderText('页码') as HTMLInputElement;
    expect(ref.current).toBe(input);
    expect(input.className).toBe('vk-input narrow');
    expect([input.inputMode, input.maxLength]).toEqual(['numeric', 4]);
    fireEvent.change(input, { target: { value: '12' } });
    expect(onChange).toHaveBeenCalledTimes(1);
  });
});
