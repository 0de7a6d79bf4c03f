import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { computeSpecialMilestones, type PoolConfig } from '../stats';
import { charHistory } from '../stats/testing/testRecords';
import { MilestonesPanel } from './MilestonesPanel';
import { meterRow } from './testing';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const config: PoolConfig = { timezone: 8, pool: { up6_name: '莱万汀', all: [] } };

function renderPanel(script: string) {
  vi.useFakeTimers();
  const milestones = computeSpecialMilestones(charHistory(script), config);
  const view = render(<MilestonesPanel milestones={milestones} />);
  act(() => vi.advanceTimersByTime(20));
  const row = (name: string) => meterRow(view.container, `[data-row="${name}"]`);
  return { ...view, row };
}

describe('MilestonesPanel', () => {
  it('at 240 non-free pulls: full green token bar, ×1 and the times line without remaining', () => {
    const { row, container } = renderPanel('4*240');
    expect(container.textContent).toContain('当期累计（不含免费）：240 抽');
    expect(row('token240')).toMatchObject({ value: '240/240', fill: 'green', width: 100 });
    expect(row('token240').text).toContain('×1');
    expect(row('token240').text).toContain('1 次');
    expect(row('token240').text).not.toContain('下次还差');
    expect(row('infoBook')).toMatchObject({ value: '60/60', valueTone: 'green', fill: 'green', width: 100 });
    expect(row('infoBook').text).toContain('已获得');
    expect(row('up120')).toMatchObject({ value: '120/120', valueTone: null, fill: 'purple', width: 100 });
  });

  it('at 245: 5 of 240 in cyan with 235 remaining', () => {
    const { row } = renderPanel('4*245');
    expect(row('token240')).toMatchObject({ value: '5/240', fill: 'cyan' });
    expect(row('token240').width).toBeCloseTo((5 / 240) * 100);
    expect(row('token240').text).toContain('1 次（下次还差 235 抽）');
  });

  it('below 60 the book is open and no token chip shows; an UP 6★ turns the 120 row green', () => {
    const { row } = renderPanel('4*58 6:莱万汀 f6:莱万汀');
    expect(row('infoBook')).toMatchObject({ value: '59/60', valueTone: null, fill: 'amber' });
    expect(row('infoBook').text).not.toContain('已获得');
    expect(row('up120')).toMatchObject({ value: '59/120', valueTone: 'green', fill: 'green' });
    expect(row('up120').text).toContain('已获得UP');
    expect(row('token240')).toMatchObject({ value: '59/240', fill: 'cyan' });
    expect(row('token240').text).not.toContain('×');
    expect(row('token240').text).not.toContain('次');
  });
});
