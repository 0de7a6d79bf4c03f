import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { summarizeCharPools } from '../stats';
import { charHistory } from '../stats/testing/testRecords';
import { CharacterPoolCard } from './CharacterPoolCard';
import { quietPoolLoader } from './testing';

beforeEach(() => {
  quietPoolLoader();
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

// 30 pulls to an off-banner 6★, 21 to the UP, a free ten-pull with an off-banner 6★, then 5 open.
const SCRIPT = '4*29 6:别人 4*19 5:五星 6:莱万汀 f6:别人 f4*9 4*5';

async function summary(poolId: string, script = SCRIPT) {
  // The page hands the records over newest first.
  const [group] = await summarizeCharPools(charHistory(script, { poolId }).reverse());
  return group;
}

const header = (name = '熔火灼痕') => screen.getByRole('button', { name });

describe('CharacterPoolCard', () => {
  it('sums the banner up in its header and lists its runs, the free ten-pull and the milestones', async () => {
    const group = await summary('special_1_0_1');
    const { container } = render(<CharacterPoolCard group={group} showFiveStars />);
    const head = container.querySelector('.vk-pool-card__head')!;
    expect(head.querySelector('.vk-avatar img')!.getAttribute('src')).toBe('/charimg/chr_0016_laevat.png');
    expect(head.textContent).toContain('累计 66 抽');
    expect(head.textContent).toContain('6★：3');
    expect(head.textContent).toContain('5★：1');
    // The free off-banner 6★ closes a run of its own and counts as off-banner.
    expect(head.textContent).toContain('歪：2');
    // 2 non-free 6★, 1 5★ and 53 4★: 4000 + 200 + 1060.
    expect(head.querySelector('.vk-armory-quota-value')!.textContent).toBe('5.3K');
    expect(screen.getByRole('button', { name: '计算方式可能和实际情况有出入，仅供参考。' })).toBeTruthy();

    const runs = [...container.querySelectorAll('.vk-segment')].map((el) => el.querySelector('.vk-segment__name')!.textContent);
    expect(runs).toEqual(['未出', '别人', '莱万汀', '别人']);
    expect(container.querySelector('.vk-free-segment')!.textContent).toContain('10 抽');
    expect(container.textContent).toContain('当期累计（不含免费）：56 抽');
    expect(container.textContent).toContain('本池卡片仅展示当期里程碑与本池内出货记录');
    expect(screen.queryByRole('button', { name: /保底状态详情/ })).toBeNull();
  });

  it('hides the 5★ figure unless asked and toggles its body', async () => {
    const group = await summary('special_1_0_1');
    const { container } = render(<CharacterPoolCard group={group} showFiveStars={false} defaultExpanded={false} />);
    expect(container.querySelector('.vk-pool-card__head')!.textContent).not.toContain('5★');
    expect(header().getAttribute('aria-controls')).toBe('pool-group-special_1_0_1');
    expect(header().getAttribute('aria-expanded')).toBe('false');
    expect(container.querySelector('#pool-group-special_1_0_1')!.getAttribute('data-expanded')).toBe('false');
    fireEvent.click(header());
    expect(header().getAttribute('aria-expanded')).toBe('true');
    expect(container.querySelector('#pool-group-special_1_0_1')!.getAttribute('data-expanded')).toBe('true');
  });

  it('uses the tall header over the banner while expanded, and the compact one for good once the banner fails', async () => {
    const group = await summary('special_1_0_1');
    const { container } = render(<CharacterPoolCard group={group} showFiveStars={false} />);
    const banner = container.querySelector('.vk-pool-card__banner img')!;
    expect(banner.getAttribute('src')).toBe('/content/special_1_0_1/up6_image.png');
    expect(container.querySelector('.vk-pool-card__header--large')).not.toBeNull();
    fireEvent.click(header());
    expect(container.querySelector('.vk-pool-card__header--compact')).not.toBeNull();
    fireEvent.click(header());
    fireEvent.error(banner);
    expect(container.querySelector('.vk-pool-card__banner')).toBeNull();
    expect(container.querySelector('.vk-pool-card')!.getAttribute('data-banner')).toBe('false');
    expect(header().getAttribute('aria-expanded')).toBe('true');
    expect(container.querySelector('.vk-pool-card__header--compact')).not.toBeNull();
  });

  it('hides the quota icon when it fails to load', async () => {
    const group = await summary('special_1_0_1');
    const { container } = render(<CharacterPoolCard group={group} showFiveStars={false} />);
    const icon = screen.getByAltText('武库配额');
    expect(icon.getAttribute('src')).toBe('/vkimg/gameEntryId=930.png');
    fireEvent.error(icon);
    expect(screen.queryByAltText('武库配额')).toBeNull();
    expect(container.querySelector('.vk-armory-quota-label')!.textContent).toBe('累计产出');
  });

  it('without a definition counts every 6★ as off-banner, has no UP portrait and no milestones', async () => {
    const group = await summary('special_9_9_9');
    const { container } = render(<CharacterPoolCard group={group} showFiveStars={false} />);
    const head = container.querySelector('.vk-pool-card__head')!;
    expect(head.querySelector('.vk-avatar img')).toBeNull();
    expect(head.querySelector('.vk-avatar__placeholder--unknown')).not.toBeNull();
    expect(head.textContent).toContain('歪：3');
    expect(container.textContent).not.toContain('当期累计');
    expect(container.querySelectorAll('.vk-segments .vk-avatar__glow')).toHaveLength(0);
    expect(container.querySelectorAll('.vk-segments .vk-avatar__off')).toHaveLength(3);
  });

  it('a pool that reads "special" only after lower-casing gets the pity details instead of the note', async () => {
    const group = await summary('SPECIAL_1_0_1', '4*12');
    const { container } = render(<CharacterPoolCard group={group} showFiveStars={false} />);
    expect(container.textContent).not.toContain('本池卡片仅展示');
    const details = screen.getByRole('button', { name: '保底状态详情' });
    const body = container.querySelector('#' + details.getAttribute('aria-controls'))!;
    expect(body.getAttribute('data-expanded')).toBe('false');
    // Built only once opened; it stays when closed again, so that it slides shut.
    expect(body.textContent).toBe('');
    fireEvent.click(details);
    expect(details.getAttribute('aria-expanded')).toBe('true');
    expect(body.getAttribute('data-expanded')).toBe('true');
    expect(body.textContent).toContain('12/80 抽');
    fireEvent.click(details);
    expect(body.getAttribute('data-expanded')).toBe('false');
    expect(body.textContent).toContain('12/80 抽');
  });
});
