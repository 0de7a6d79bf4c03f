import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { PityStatus } from '../stats';
import { PityPanel, SharedPityPanel } from './PityPanel';
import { fillWidth } from './testing';

afterEach(cleanup);

function status(to6: number, to5 = 0): PityStatus {
  return { pityTo6Star: to6, pityTo5Star: to5, currentStreak: to6, isInProbBoostZone: to6 >= 65, isHardPity: to6 >= 80 };
}

const BOOST = '已进入概率提升区（65抽后每抽+5%）';
const HARD = '已触发保底！下次必出6★';

describe('PityPanel', () => {
  it.each([
    [0, 'green', false, false],
    [50, 'green', false, false],
    [51, 'yellow', false, false],
    [64, 'yellow', false, false],
    [65, 'orange', true, false],
    [80, 'red', true, true],
  ])('a 6★ pity of %i is %s (boost hint %s, hard-pity hint %s)', (to6, tone, boost, hard) => {
    const { container } = render(<PityPanel pityStatus={status(to6)} />);
    const row = container.querySelector('[data-row="six"]')!;
    expect(row.querySelector('.vk-pity-row__value')!.textContent).toBe(`${to6}/80 抽`);
    expect(row.querySelector('.vk-pity-row__value')!.getAttribute('data-tone')).toBe(tone);
    expect(row.querySelector('.vk-bar__fill')!.getAttribute('data-tone')).toBe(tone);
    expect(row.querySelector('svg')!.getAttribute('data-tone')).toBe(tone);
    expect(fillWidth(row.querySelector('.vk-bar__fill'))).toBeCloseTo((to6 / 80) * 100);
    expect(screen.queryByText(BOOST) !== null).toBe(boost);
    expect(screen.queryByText(HARD) !== null).toBe(hard);
    // The streak line only while something has been pulled since the last 6★.
    expect(screen.queryByText('已垫抽数（自上次6★）') !== null).toBe(to6 > 0);
  });

  it.each([
    [9, 'amber'],
    [10, 'red'],
  ])('a 5★ pity of %i is %s', (to5, tone) => {
    const { container } = render(<PityPanel pityStatus={status(3, to5)} />);
    const value = container.querySelector('[data-row="five"] .vk-pity-row__value')!;
    expect(value.textContent).toBe(`${to5}/10 抽`);
    expect(value.getAttribute('data-tone')).toBe(tone);
  });

  it('a borderless panel drops the border', () => {
    const { container } = render(<PityPanel pityStatus={status(1)} borderless className="x" />);
    const panel = container.firstElementChild!;
    expect(panel.classList.contains('vk-pity-panel--bordered')).toBe(false);
    expect(panel.classList.contains('x')).toBe(true);
  });
});

describe('SharedPityPanel', () => {
  it('starts collapsed with the current pity in its header and toggles its body', () => {
    const { container } = render(<SharedPityPanel pityStatus={status(35)} />);
    const header = screen.getByRole('button', { name: /特许寻访共享保底/ });
    expect(header.textContent).toContain('当前 35 抽');
    expect(header.getAttribute('aria-controls')).toBe('shared-special-pity-panel');
    const body = container.querySelector('#shared-special-pity-panel')!;
    expect(header.getAttribute('aria-expanded')).toBe('false');
    expect(body.getAttribute('data-expanded')).toBe('false');
    expect(body.querySelector('.vk-pity-panel--bordered')).toBeNull();
    fireEvent.click(header);
    expect(header.getAttribute('aria-expanded')).toBe('true');
    expect(body.getAttribute('data-expanded')).toBe('true');
  });
});
