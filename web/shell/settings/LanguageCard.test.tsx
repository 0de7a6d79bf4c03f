import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { i18n, initI18n } from '../i18n';
import { LanguageCard } from './LanguageCard';

beforeAll(() => initI18n());
afterEach(async () => {
  cleanup();
  await act(() => i18n.changeLanguage('zh-CN'));
});

const focused = () => document.activeElement?.textContent;
const key = (k: string) => fireEvent.keyDown(document.activeElement!, { key: k });

describe('the language list by keyboard', () => {
  it('takes the focus on the current language when it opens and moves it with the arrows, Home and End', async () => {
    await act(() => i18n.changeLanguage('en-US'));
    render(<LanguageCard />);
    fireEvent.click(screen.getByRole('button', { expanded: false }));
    expect(focused()).toBe('\u{1F1FA}\u{1F1F8}English');
    const moves: [string, string][] = [
      ['ArrowDown', '日本語'],
      ['ArrowDown', '简体中文'],
      ['ArrowUp', '日本語'],
      ['Home', '简体中文'],
      ['End', '日本語'],
    ];
    for (const [k, name] of moves) {
      key(k);
      expect(focused(), k).toContain(name);
    }
    // Moving chooses nothing.
    expect(i18n.language).toBe('en-US');
  });

  it.each(['Escape', 'Tab'])('closes on %s without a change and gives the focus back to its button', async (k) => {
    render(<LanguageCard />);
    const trigger = screen.getByRole('button', { expanded: false });
    fireEvent.click(trigger);
    key('ArrowDown');
    key(k);
    expect(trigger.getAttribute('aria-expanded')).toBe('false');
    expect(document.activeElement).toBe(trigger);
    expect(i18n.language).toBe('zh-CN');
  });

  it('gives the focus back to its button after a choice', async () => {
    render(<LanguageCard />);
    const trigger = screen.getByRole('button', { expanded: false });
    fireEvent.click(trigger);
    await act(async () => fireEvent.click(screen.getByRole('option', { name: /日本語/ })));
    expect(i18n.language).toBe('ja-JP');
    expect(document.activeElement).toBe(trigger);
    expect(trigger.textContent).toContain('日本語');
  });
});
