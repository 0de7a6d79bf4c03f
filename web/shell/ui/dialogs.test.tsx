import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConfirmDialog, type ConfirmDialogProps } from './ConfirmDialog';
import { Modal, type ModalProps } from './Modal';
import { lockPageScroll } from './scrollLock';

const layerOf = (el: Element) => el.closest<HTMLElement>('.vk-overlay')!;
const pressKey = (key: string) => fireEvent.keyDown(document.activeElement ?? document.body, { key });

beforeEach(() => {
  vi.useFakeTimers();
  document.body.style.overflow = 'scroll';
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  document.body.removeAttribute('style');
});

function confirmDialog(props: Partial<ConfirmDialogProps> = {}) {
  const onConfirm = vi.fn();
  const onCancel = vi.fn();
  const ui = (p: Partial<ConfirmDialogProps>) => (
    <ConfirmDialog open title="删除?" onConfirm={onConfirm} onCancel={onCancel} {...p} />
  );
  const result = render(ui(props));
  return { onConfirm, onCancel, update: (p: Partial<ConfirmDialogProps>) => result.rerender(ui({ ...props, ...p })) };
}

function modal(props: Partial<ModalProps> = {}) {
  const onOpenChange = vi.fn();
  const ui = (p: Partial<ModalProps>) => (
    <Modal open onOpenChange={onOpenChange} title="帮助" {...p}>
      <p>body</p>
    </Modal>
  );
  const result = render(ui(props));
  return { onOpenChange, update: (p: Partial<ModalProps>) => result.rerender(ui({ ...props, ...p })) };
}

describe('ConfirmDialog', () => {
  it('answers Enter with confirm and Escape, the backdrop and the cancel button with cancel', () => {
    const { onConfirm, onCancel } = confirmDialog();
    pressKey('Enter');
    expect(onConfirm).toHaveBeenCalledTimes(1);
    pressKey('Escape');
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    fireEvent.click(screen.getByRole('button', { name: '取消' }));
    expect(onCancel).toHaveBeenCalledTimes(3);
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it('keeps Enter from confirming while a cancelling control has the focus', () => {
    const { onConfirm } = confirmDialog();
    for (const name of ['取消', '关闭']) {
      const control = screen.getByRole('button', { name });
      control.focus();
      expect(fireEvent.keyDown(control, { key: 'Enter' })).toBe(true); // left to the control's own click
    }
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it('confirms once from a focused confirm button: the key does not also click it', () => {
    const { onConfirm } = confirmDialog();
    const confirm = screen.getByRole('button', { name: '确认' });
    confirm.focus();
    expect(fireEvent.keyDown(confirm, { key: 'Enter' })).toBe(false);
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it('shows the fixed default labels and is gone at once when closed, keys included', () => {
    const { onConfirm, update } = confirmDialog({ description: '不可撤销' });
    const dialog = screen.getByRole('dialog', { name: '删除?' });
    expect(dialog.textContent).toContain('不可撤销');
    expect(layerOf(dialog).style.zIndex).toBe('10000');
    expect(screen.getByRole('button', { name: '确认' })).toBeTruthy();
    update({ open: false });
    expect(screen.queryByRole('dialog')).toBeNull();
    pressKey('Enter');
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it('uses the destructive look when danger is set', () => {
    confirmDialog({ danger: true, confirmText: '删除' });
    expect(screen.getByRole('button', { name: '删除' }).className).toContain('vk-btn--danger');
  });
});

describe('Modal', () => {
  it('closes on Escape and on the backdrop, and stays mounted for its 160 ms exit', () => {
    const { onOpenChange, update } = modal();
    const dialog = screen.getByRole('dialog', { name: '帮助' });
    pressKey('Escape');
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(onOpenChange.mock.calls).toEqual([[false], [false]]);
    update({ open: false });
    expect(dialog.dataset.state).toBe('closed');
    act(() => vi.advanceTimersByTime(159));
    expect(screen.queryByRole('dialog')).toBe(dialog);
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.body.style.overflow).toBe('scroll');
  });

  it('turns the backdrop blur on one frame after opening and back from its closing look on a quick reopen', () => {
    const { update } = modal();
    const dialog = screen.getByRole('dialog');
    const backdrop = screen.getByRole('button', { name: '关闭' });
    expect([dialog.dataset.state, backdrop.dataset.blur]).toEqual(['closed', 'false']);
    act(() => vi.advanceTimersByTime(20));
    expect([dialog.dataset.state, backdrop.dataset.blur]).toEqual(['open', 'true']);
    update({ open: false });
    act(() => vi.advanceTimersByTime(100));
    expect([dialog.dataset.state, backdrop.dataset.blur]).toEqual(['closed', 'true']);
    update({ open: true });
    expect(screen.getByRole('dialog')).toBe(dialog);
    expect(dialog.dataset.state).toBe('open');
    act(() => vi.advanceTimersByTime(500));
    expect(screen.getByRole('dialog')).toBe(dialog);
    expect(document.body.style.overflow).toBe('hidden');
  });

  it('stacks a light modal above an open confirmation dialog', () => {
    render(<ConfirmDialog open title="q" onConfirm={() => {}} onCancel={() => {}} />);
    modal({ backdrop: 'light', title: 'legal' });
    const levels = screen.getAllByRole('dialog').map((d) => layerOf(d).style.zIndex);
    expect(levels).toEqual(['10000', '10001']);
  });

  it('lets one Escape close both of two stacked modals, the upper backdrop only the upper one', () => {
    const lower = modal({ title: 'lower' });
    const upper = modal({ title: 'upper', backdrop: 'light' });
    const backdrops = screen.getAllByRole('button', { name: '关闭' });
    fireEvent.click(backdrops[1]);
    expect([lower.onOpenChange.mock.calls.length, upper.onOpenChange.mock.calls.length]).toEqual([0, 1]);
    pressKey('Escape');
    expect([lower.onOpenChange.mock.calls.length, upper.onOpenChange.mock.calls.length]).toEqual([1, 2]);
  });
});

describe('page scroll lock', () => {
  it('holds while any overlay is open and restores the page value after the last, in any order', () => {
    const dialog = confirmDialog();
    const help = modal();
    expect(document.body.style.overflow).toBe('hidden');
    dialog.update({ open: false });
    expect(document.body.style.overflow).toBe('hidden');
    help.update({ open: false });
    act(() => vi.advanceTimersByTime(160));
    expect(document.body.style.overflow).toBe('scroll');

    const again = modal();
    const second = confirmDialog();
    again.update({ open: false });
    act(() => vi.advanceTimersByTime(160));
    expect(document.body.style.overflow).toBe('hidden');
    second.update({ open: false });
    expect(document.body.style.overflow).toBe('scroll');
  });

  it('ignores a second release of the same lock', () => {
    const releaseA = lockPageScroll();
    const releaseB = lockPageScroll();
    releaseA();
    releaseA();
    expect(document.body.style.overflow).toBe('hidden');
    releaseB();
    expect(document.body.style.overflow).toBe('scroll');
  });
});
