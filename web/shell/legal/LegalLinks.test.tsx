import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, expect, it } from 'vitest';
import { initI18n } from '../i18n';
import { LegalLinks } from './LegalLinks';

beforeAll(() => {
  initI18n();
});
afterEach(cleanup);

it('opens the legal texts on the tab of the link that was clicked', async () => {
  render(<LegalLinks />);
  expect(screen.queryByRole('dialog')).toBeNull();
  fireEvent.click(screen.getByRole('button', { name: '《隐私政策》' }));
  expect(screen.getByRole('tab', { selected: true }).textContent).toBe('隐私政策');
  fireEvent.keyDown(document.body, { key: 'Escape' });
  await act(() => new Promise((r) => setTimeout(r, 400)));
  expect(screen.queryByRole('dialog')).toBeNull();
  fireEvent.click(screen.getByRole('button', { name: '《用户协议》' }));
  expect(screen.getByRole('tab', { selected: true }).textContent).toBe('用户协议');
});
