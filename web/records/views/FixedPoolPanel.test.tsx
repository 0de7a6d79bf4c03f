import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { charHistory } from '../stats/testing/testRecords';
import { fixedPoolFigures } from '../stats/fixedPool';
import * as pullOrder from '../stats/order';
import { FixedPoolPanel } from './FixedPoolPanel';
import { meterRow } from './testing';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function panel(script: string, isStandardPool = true, showFiveStars = false) {
  vi.useFakeTimers();
  const records = script ? charHistory(script, { poolId: isStandardPool ? 'standard' : 'beginner' }).reverse() : [];
  const view = render(<FixedPoolPanel poolName="常驻池" records={records} showFiveStars={showFiveStars} isStandardPool={isStandardPool} />);
  act(() => vi.advanceTimersByTime(20));
  const row = (name: string) => meterRow(view.container, `.vk-pity-box [data-row="${name}"]`);
  return { ...view, row };
}

describe('FixedPoolPanel', () => {
  it('without records shows only the empty text', () => {
    const { container } = panel('');
    expect(container.textContent).toBe('暂无抽卡记录');
  });

  it.each([
    ['4*300', '已获得', 'green', 100, null],
    ['4*301', '已获得', 'green', 100, '下一次还差 299 抽'],
    ['4*299', '299/300 抽', 'purple', (299 / 300) * 100, null],
  ])('the 300-pull selector after %s', (script, value, tone, width, next) => {
    const { row } = panel(script);
    const selector = row('select300');
    expect(selector).toMatchObject({ value, valueTone: tone, fill: tone });
    expect(selector.width).toBeCloseTo(width);
    if (next) expect(selector.text).toContain(next);
    else expect(selector.text).not.toContain('下一次还差');
  });

  it.each([
    [20, 'green'],
    [21, 'yellow'],
    [40, 'yellow'],
    [41, 'red'],
  ])('the standard 6★ pity of %i is %s', (n, tone) => {
    const { row } = panel(`6 4*${n}`);
    expect(row('six')).toMatchObject({ value: `${n}/80 抽`, valueTone: tone, fill: tone });
  });

  it('counts a free record in the total, the selector, the 5★ pity and the quota, but not in a run', () => {
    const { container, row } = panel('4*3 6 4*9 f4', true, true);
    const summary = container.querySelector('.vk-fixed-pool__summary')!;
    expect(summary.textContent).toContain('累计 14 抽');
    expect(summary.textContent).toContain('6★：1');
    // 2000 + 13 × 20
    expect(summary.querySelector('.vk-armory-quota-value')!.textContent).toBe('2.3K');
    expect(screen.getByAltText('武库配额').getAttribute('src')).toBe('/vkimg/gameEntryId=930.png');
    expect(row('five')).toMatchObject({ value: '10/10 抽', valueTone: 'red', fill: 'red' });
    expect(row('select300').value).toBe('14/300 抽');
    expect(row('six').value).toBe('9/80 抽');
    const runs = [...container.querySelectorAll('.vk-segment__pulls')].map((el) => el.textContent);
    expect(runs).toEqual(['9 抽', '4 抽']);
    expect(container.textContent).toContain('6★和5★保底在「常驻寻访」池内继承');
  });

  it('shows the 6★ count even at 0 and the 5★ count only when asked and present', () => {
    const { container } = panel('4*3 5', true, true);
    const summary = container.querySelector('.vk-fixed-pool__summary')!;
    expect(summary.textContent).toContain('6★：0');
    expect(summary.textContent).toContain('5★：1');
    cleanup();
    expect(panel('4*3 5', true, false).container.querySelector('.vk-fixed-pool__summary')!.textContent).not.toContain('5★');
  });

  it('orders the pulls only in a task after its first display, or not at all with the figures given', () => {
    vi.useFakeTimers();
    const order = vi.spyOn(pullOrder, 'orderPulls');
    const records = charHistory('4*5 6 4*12', { poolId: 'standard' }).reverse();
    const view = render(<FixedPoolPanel poolName="常驻池" records={records} showFiveStars={false} isStandardPool />);
    expect(view.container.querySelector('.vk-segments [role="status"]')).not.toBeNull();
    expect(order).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(0));
    expect(order).toHaveBeenCalledTimes(1);
    const shown = view.container.innerHTML;
    cleanup();

    const figures = fixedPoolFigures(records, true);
    order.mockClear();
    const given = render(<FixedPoolPanel poolName="常驻池" records={records} showFiveStars={false} isStandardPool figures={figures} />);
    expect(given.container.innerHTML).toBe(shown);
    act(() => vi.advanceTimersByTime(20));
    expect(order).not.toHaveBeenCalled();
  });

  it.each([
    ['4*5 6 4*12', '当前 12 抽'],
    ['4*5 6', null],
  ])('the beginner pool after %s shows the current-pity line %s and no pity box', (script, line) => {
    const { container } = panel(script, false);
    expect(container.querySelector('.vk-pity-box')).toBeNull();
    expect(container.querySelector('.vk-armory-quota')).toBeNull();
    expect(container.querySelector('.vk-fixed-pool__current')?.textContent ?? null).toBe(line);
  });
});
