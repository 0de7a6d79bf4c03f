import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { i18n, initI18n, resources } from '../i18n';
import { LAYER } from '../ui';
import { LEGAL_CONTACT, LEGAL_SECTIONS, LegalModal, type LegalModalProps } from './LegalModal';

beforeAll(() => {
  initI18n();
});
afterEach(async () => {
  cleanup();
  await act(() => i18n.changeLanguage('zh-CN'));
});

function legal(props: Partial<LegalModalProps> = {}) {
  const onOpenChange = vi.fn();
  const ui = (p: Partial<LegalModalProps>) => <LegalModal open onOpenChange={onOpenChange} {...p} />;
  const result = render(ui(props));
  return { onOpenChange, update: (p: Partial<LegalModalProps>) => result.rerender(ui({ ...props, ...p })) };
}

const selectedTab = () => screen.getByRole('tab', { selected: true }).textContent;
const panel = () => screen.getByRole('tabpanel');

describe('LegalModal', () => {
  it('opens on the tab each link asks for, whatever was selected last, and ignores a change while open', () => {
    const { update } = legal({ initialTab: 'privacy' });
    expect(selectedTab()).toBe('隐私政策');
    fireEvent.click(screen.getByRole('tab', { name: '用户协议' }));
    expect(selectedTab()).toBe('用户协议');
    update({ initialTab: 'privacy' });
    expect(selectedTab()).toBe('用户协议');

    update({ open: false });
    update({ open: true, initialTab: 'terms' });
    expect(selectedTab()).toBe('用户协议');
    fireEvent.click(screen.getByRole('tab', { name: '隐私政策' }));
    update({ open: false });
    update({ open: true, initialTab: 'terms' });
    expect(selectedTab()).toBe('用户协议');
    update({ open: false });
    update({ open: true, initialTab: 'privacy' });
    expect(selectedTab()).toBe('隐私政策');
  });

  it('closes by its X button, the backdrop and Escape, above the ordinary dialogs', () => {
    const { onOpenChange } = legal();
    const layer = screen.getByRole('dialog').closest<HTMLElement>('.vk-overlay')!;
    expect(Number(layer.style.zIndex)).toBe(LAYER.lightModal);
    expect(LAYER.lightModal).toBeGreaterThan(LAYER.dialog);
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: '关闭' }));
    fireEvent.click(layer.querySelector('.vk-backdrop')!);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onOpenChange.mock.calls).toEqual([[false], [false], [false]]);
  });

  it('numbers the terms per section and runs the privacy numbering on, with the exceptions and the note', () => {
    legal();
    const numbers = () => Array.from(panel().querySelectorAll('p strong'), (n) => n.textContent);
    expect(numbers()).toEqual(['1. ', '2. ', '3. ', '1. ', '2. ', '3. ']);
    expect(panel().querySelectorAll('h3')[1].textContent).toBe('云同步服务相关');
    expect(panel().textContent).not.toContain('如您对本隐私政策有任何疑问');

    fireEvent.click(screen.getByRole('tab', { name: '隐私政策' }));
    expect(numbers()).toEqual(['1. ', '2. ', '3. ', '4. ', '5. ', '6. ']);
    expect(panel().querySelectorAll('p')[5].textContent).toBe(
      '6. 您上传至云同步服务器的数据，未经您的许可我们不会向第三方提供或披露，但以下情况除外：',
    );
    expect(Array.from(panel().querySelectorAll('li'), (n) => n.textContent)).toEqual([
      '根据法律法规的规定或有权机关的要求',
      '为维护本软件的合法权益',
      '经您本人明确授权同意',
    ]);
    expect(panel().textContent).toContain('如您对本隐私政策有任何疑问，可通过软件内的反馈渠道与我们联系。');
  });

  it('passes the zh-CN table text as every default, and follows the language', async () => {
    const zh = (key: string) => key.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown>)[part], resources['zh-CN'].translation);
    const texts = [...Object.values(LEGAL_SECTIONS).flat().flatMap((s) => [s.title, ...s.paragraphs, ...(s.bullets ?? [])]), LEGAL_CONTACT];
    expect(texts).toHaveLength(20);
    for (const text of texts) expect(text.zh, text.key).toBe(zh(text.key));

    legal();
    await act(() => i18n.changeLanguage('en-US'));
    expect(selectedTab()).toBe(resources['en-US'].translation.legal.termsTitle);
    expect(panel().querySelector('h3')!.textContent).toBe(resources['en-US'].translation.legal.terms.basicTitle);
  });
});
