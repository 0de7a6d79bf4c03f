import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { i18n, initI18n } from '../../shell/i18n';
import { lockInteraction, unlockInteraction, updateInteractionLock, type InteractionLockFields } from '../import';
import { InteractionLockOverlay } from './InteractionLockOverlay';

beforeAll(() => {
  initI18n();
});
afterEach(async () => {
  cleanup();
  act(() => unlockInteraction());
  await act(() => i18n.changeLanguage('zh-CN'));
});

const layer = () => screen.queryByTestId('interaction-lock');
const cancelButton = () => screen.queryByTestId('interaction-lock-cancel') as HTMLButtonElement | null;

/** Presses Escape `times` times within one render; true when every press was taken. */
function pressEscape(times = 1): boolean {
  const events = Array.from({ length: times }, () => new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
  act(() => events.forEach((e) => document.body.dispatchEvent(e)));
  return events.every((e) => e.defaultPrevented);
}

// The import's own lock: the cancel marks the lock as cancelling, as the import does.
function importLock(onCancel = vi.fn(() => updateInteractionLock({ cancelling: true }))) {
  act(() =>
    lockInteraction({
      titleKey: 'sync.lockTitle',
      title: '正在同步抽卡记录',
      cancelLabelKey: 'sync.cancelSync',
      cancelLabel: '取消同步',
      cancelling: false,
      onCancel,
    }),
  );
  return onCancel;
}

describe('interaction lock overlay', () => {
  it('shows nothing while free, and a blocking layer with the status card while locked', () => {
    render(<InteractionLockOverlay />);
    expect(layer()).toBeNull();
    importLock();
    expect(layer()!.parentElement).toBe(document.body);
    expect(layer()!.style.zIndex).toBe('10000');
    expect(layer()!.getAttribute('aria-live')).toBe('polite');
    expect(layer()!.getAttribute('aria-label')).toBe('正在同步抽卡记录');
    expect(layer()!.textContent).toBe('正在同步抽卡记录已锁定同步期间将暂时锁定操作，避免误触与数据冲突。取消同步提示：可按 ESC 取消');
    act(() => unlockInteraction());
    expect(layer()).toBeNull();
  });

  it('cancels once on Escape, taking the key; a second Escape or click while cancelling does nothing', () => {
    render(<InteractionLockOverlay />);
    const onCancel = importLock();
    // Twice before the overlay renders again: the lock already says it is cancelling.
    expect(pressEscape(2)).toBe(true);
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(pressEscape()).toBe(true);
    expect(cancelButton()!.disabled).toBe(true);
    expect(cancelButton()!.textContent).toBe('正在取消...');
    fireEvent.click(cancelButton()!);
    expect(pressEscape()).toBe(true);
    expect(onCancel).toHaveBeenCalledTimes(1);

    act(() => unlockInteraction());
    expect(pressEscape()).toBe(false);
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it('cancels by its button', () => {
    render(<InteractionLockOverlay />);
    const onCancel = importLock();
    fireEvent.click(cancelButton()!);
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it('without a cancel action it has no button and leaves Escape alone', () => {
    render(<InteractionLockOverlay />);
    act(() => lockInteraction({ title: '导入中' }));
    expect(cancelButton()).toBeNull();
    expect(layer()!.textContent).not.toContain('ESC');
    expect(pressEscape()).toBe(false);
  });

  const titles: [string, InteractionLockFields, string, string][] = [
    ['a key the tables hold', { titleKey: 'sync.lockTitle', title: 'ignored' }, '正在同步抽卡记录', 'ignored'],
    ['a key no table holds', { titleKey: 'sync.nope', title: '自定义' }, '自定义', '自定义'],
    ['a key no table holds, without title', { titleKey: 'sync.nope' }, '正在同步抽卡记录', '正在同步抽卡记录'],
    ['a plain title', { title: '导入中' }, '导入中', '导入中'],
    ['nothing', {}, '正在同步抽卡记录', '正在同步抽卡记录'],
  ];
  it.each(titles)('titles the card for %s', (_name, fields, title, label) => {
    render(<InteractionLockOverlay />);
    act(() => lockInteraction(fields));
    expect(screen.getByTestId('interaction-lock-title').textContent).toBe(title);
    expect(layer()!.getAttribute('aria-label')).toBe(label);
  });

  const labels: [string, InteractionLockFields, string][] = [
    ['a key the tables hold', { cancelLabelKey: 'sync.cancelSync', cancelLabel: 'x' }, '取消同步'],
    ['a key no table holds', { cancelLabelKey: 'sync.nope', cancelLabel: '停下' }, '停下'],
    ['a plain label', { cancelLabel: '停下' }, '停下'],
    ['no label', {}, '取消'],
  ];
  it.each(labels)('labels the cancel button for %s', (_name, fields, text) => {
    render(<InteractionLockOverlay />);
    act(() => lockInteraction({ ...fields, onCancel: () => {} }));
    expect(cancelButton()!.textContent).toBe(text);
  });

  it('follows the window language', async () => {
    render(<InteractionLockOverlay />);
    importLock();
    await act(() => i18n.changeLanguage('en-US'));
    expect(screen.getByTestId('interaction-lock-title').textContent).toBe('Syncing gacha records');
    expect(cancelButton()!.textContent).toBe('Cancel Sync');
  });
});
