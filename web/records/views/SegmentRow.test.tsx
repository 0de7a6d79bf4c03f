import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FreeSegment, PoolConfig, PullSegment } from '../stats';
import { charRecord } from '../stats/testing/testRecords';
import { FixedSegmentRow, FreeSegmentRow, SegmentRow } from './SegmentRow';
import { fillWidth, setReducedMotion } from './testing';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const config: PoolConfig = {
  timezone: 8,
  pool: {
    up6_name: '莱万汀',
    all: [
      { id: 'chr_0016_laevat', name: '莱万汀', rarity: 6 },
      { id: 'chr_other', name: '别人', rarity: 6 },
      { id: 'chr_five', name: '五星', rarity: 5 },
    ],
  },
};

const six = (name: string) => charRecord({ seqId: '99', rarity: 6, itemName: name, charName: name });
const closed = (pulls: number, isUp = true): PullSegment => ({
  pulls,
  sixStar: six(isUp ? '莱万汀' : '别人'),
  charId: isUp ? 'chr_0016_laevat' : 'chr_other',
  isUp,
  fiveStars: [],
});

function renderRow(segment: PullSegment, showFiveStars = false) {
  const view = render(<SegmentRow segment={segment} poolConfig={config} showFiveStars={showFiveStars} />);
  act(() => vi.advanceTimersByTime(20));
  return view;
}

describe('SegmentRow', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it.each([
    [20, 'green'],
    [21, 'yellow'],
    [40, 'yellow'],
    [41, 'red'],
  ])('a run of %i pulls is %s', (pulls, tone) => {
    const { container } = renderRow(closed(pulls));
    const fill = container.querySelector('.vk-bar__fill')!;
    expect(fill.getAttribute('data-tone')).toBe(tone);
    expect(fillWidth(fill)).toBeCloseTo((pulls / 80) * 100);
  });

  it('grows from an empty bar in the next frame and fades the label in once the bar has width', () => {
    const { container } = render(<SegmentRow segment={closed(95)} poolConfig={config} showFiveStars={false} />);
    const fill = container.querySelector('.vk-bar__fill')!;
    const label = container.querySelector('.vk-segment__pulls')!;
    expect(fillWidth(fill)).toBe(0);
    expect(label.getAttribute('data-visible')).toBe('false');
    act(() => vi.advanceTimersByTime(20));
    expect(fillWidth(fill)).toBe(100);
    expect(fill.getAttribute('data-tone')).toBe('red');
    expect(label.getAttribute('data-visible')).toBe('true');
    expect(label.textContent).toBe('95 抽');
  });

  it('under reduced motion shows the width at once, without transition', () => {
    setReducedMotion(true);
    const { container } = render(<SegmentRow segment={closed(40)} poolConfig={config} showFiveStars={false} />);
    const fill = container.querySelector('.vk-bar__fill') as HTMLElement;
    expect(fillWidth(fill)).toBe(50);
    expect(fill.style.transition).toBe('none');
  });

  it('a run of 0 pulls shows an empty bar without label', () => {
    const { container } = renderRow({ ...closed(0), pulls: 0 });
    expect(fillWidth(container.querySelector('.vk-bar__fill'))).toBe(0);
    expect(container.querySelector('.vk-segment__pulls')!.getAttribute('data-visible')).toBe('false');
  });

  it.each([
    ['an UP 6★', closed(30, true), '莱万汀', true, false],
    ['an off-banner 6★', closed(30, false), '别人', false, true],
  ])('%s: name in orange, UP glow %s, 歪 %s', (_n, segment, name, glow, off) => {
    const { container } = renderRow(segment);
    expect(container.querySelector('.vk-segment__name')!.textContent).toBe(name);
    expect(container.querySelector('.vk-segment__name')!.getAttribute('data-tone')).toBe('orange');
    expect(container.querySelector('.vk-avatar__glow') !== null).toBe(glow);
    expect(container.querySelector('.vk-avatar__off') !== null).toBe(off);
  });

  it('the open run shows the "?" placeholder and 未出', () => {
    const { container } = renderRow({ pulls: 12, fiveStars: [] });
    expect(container.querySelector('.vk-avatar__placeholder--unknown')).not.toBeNull();
    expect(container.querySelector('.vk-segment__name')!.textContent).toBe('未出');
    expect(container.querySelector('.vk-avatar__off')).toBeNull();
  });

  it('shows 5★ chips only when asked: 14 at most with the overflow, counts as badges', () => {
    const fives = [
      ...Array.from({ length: 15 }, (_, i) => charRecord({ seqId: String(i + 1), rarity: 5, charId: 'c' + i, itemName: 'n' + i })),
      ...Array.from({ length: 2 }, (_, i) => charRecord({ seqId: String(20 + i), rarity: 5, charId: 'c3', itemName: 'n3' })),
      // Without an own id the definition's id is taken by name.
      charRecord({ seqId: '30', rarity: 5, charId: '', itemName: '五星' }),
    ];
    const segment = { ...closed(30), fiveStars: fives };
    expect(renderRow(segment, false).container.querySelector('.vk-five-chips')).toBeNull();
    cleanup();
    const { container } = renderRow(segment, true);
    const chips = [...container.querySelectorAll('.vk-five-chip')];
    expect(chips).toHaveLength(14);
    expect(chips[0].getAttribute('title')).toBe('n3 (3)');
    expect(chips[0].querySelector('.vk-count-badge')!.textContent).toBe('3');
    expect(chips[0].querySelector('.vk-count-badge')!.getAttribute('aria-label')).toBe('次数 3');
    expect(chips[1].querySelector('.vk-count-badge')).toBeNull();
    expect(container.querySelector('.vk-five-chips__more')!.textContent).toBe('+2');
    expect((container.querySelector('.vk-five-chips') as HTMLElement).style.paddingLeft).toBe('144px');
  });

  it('a chip pulled 100 times reads 99+', () => {
    const fives = Array.from({ length: 100 }, (_, i) => charRecord({ seqId: String(i + 1), rarity: 5, charId: 'c', itemName: 'n' }));
    const { container } = renderRow({ ...closed(30), fiveStars: fives }, true);
    expect(container.querySelector('.vk-count-badge')!.textContent).toBe('99+');
  });
});

describe('FixedSegmentRow', () => {
  it('never marks UP or off-banner and takes chip ids from the records only', () => {
    const fives = [
      charRecord({ seqId: '1', rarity: 5, charId: 'own', itemName: 'x' }),
      charRecord({ seqId: '2', rarity: 5, charId: '', itemName: '五星' }),
    ];
    const { container } = render(<FixedSegmentRow segment={{ ...closed(30, false), fiveStars: fives }} showFiveStars />);
    expect(container.querySelector('.vk-avatar__off')).toBeNull();
    expect(container.querySelector('.vk-avatar__glow')).toBeNull();
    expect(container.querySelectorAll('.vk-five-chip')).toHaveLength(1);
  });
});

describe('FreeSegmentRow', () => {
  const free = (fields: Partial<FreeSegment>): FreeSegment => ({ hasFree: true, freeSixStarIsUp: false, freeCount: 10, ...fields });

  it.each([
    ['no free pull', { hasFree: false, freeCount: 0 }],
    ['a zero count', { freeCount: 0 }],
  ])('draws nothing with %s', (_n, fields) => {
    expect(render(<FreeSegmentRow freeSegment={free(fields)} poolConfig={config} />).container.innerHTML).toBe('');
  });

  // The red cross says "no free 6★"; a free 6★ without a portrait to show gets the "?".
  it.each([
    ['no free 6★', 'failed', undefined, false],
    ['a free 6★ the definition does not list', 'unknown', '无名', false],
    ['a free 6★ whose portrait fails to load', 'unknown', '莱万汀', true],
  ])('with %s the placeholder is the %s kind', (_n, kind, name, imageFails) => {
    const { container } = render(<FreeSegmentRow freeSegment={free({ freeSixStar: name ? six(name) : undefined })} poolConfig={config} />);
    if (imageFails) fireEvent.error(container.querySelector('img')!);
    const placeholders = [...container.querySelectorAll('.vk-avatar__placeholder')];
    expect(placeholders.map((p) => p.className.match(/--(\w+)/)![1])).toEqual([kind]);
    expect(placeholders[0].textContent).toBe(kind === 'unknown' ? '?' : '');
  });

  it('without a free 6★ shows the red cross and 未出UP with the free count', () => {
    const { container } = render(<FreeSegmentRow freeSegment={free({})} poolConfig={config} />);
    expect(container.querySelector('.vk-avatar__placeholder--failed')).not.toBeNull();
    expect(container.textContent).toContain('未出UP');
    expect(container.textContent).toContain('免费十连结果');
    expect(container.textContent).toContain('10 抽');
    expect(container.textContent).toContain('免费');
  });

  it.each([
    ['UP', '莱万汀', true, '/charimg/chr_0016_laevat.png', false],
    ['off-banner', '别人', false, '/charimg/chr_other.png', true],
  ])('a free %s 6★ shows its portrait by name and the marks', (_n, name, isUp, src, off) => {
    const { container } = render(
      <FreeSegmentRow freeSegment={free({ freeSixStar: six(name), freeSixStarIsUp: isUp })} poolConfig={config} />,
    );
    expect(container.querySelector('img')!.getAttribute('src')).toBe(src);
    expect(container.querySelector('.vk-avatar__glow') !== null).toBe(isUp);
    expect(container.querySelector('.vk-avatar__off') !== null).toBe(off);
    expect(container.querySelector('.vk-segment__name')!.textContent).toBe(name);
  });
});
