import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { summarizeWeaponPools } from '../stats';
import { weaponClaims, weaponRecord } from '../stats/testing/testRecords';
import { resolveWeaponId, WeaponPoolCard } from './WeaponPoolCard';
import { meterRow, quietPoolLoader } from './testing';

beforeEach(() => {
  quietPoolLoader();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

type Claim = { rarities: number[]; names?: string[] };
const plain: Claim = { rarities: Array(10).fill(4) };

async function card(claims: Claim[], poolId = 'weponbox_1_0_1', showFiveStars = false) {
  const records = weaponClaims(
    claims.map((c, i) => ({ ts: String(1_700_000_000 + i * 60), ...c })),
    { poolId },
  );
  const [group] = await summarizeWeaponPools(records.reverse());
  vi.useFakeTimers();
  const view = render(<WeaponPoolCard group={group} showFiveStars={showFiveStars} />);
  act(() => vi.advanceTimersByTime(20));
  const row = (name: string) => meterRow(view.container, `.vk-pity-box [data-row="${name}"]`);
  return { ...view, row, next: () => view.container.querySelector('.vk-next-reward')!.textContent };
}

const times = (n: number, claim: Claim = plain) => Array.from({ length: n }, () => claim);
const withSix = (name: string): Claim => ({ rarities: [6, ...Array(9).fill(4)], names: [name] });

describe('WeaponPoolCard pity box', () => {
  it.each([
    [3, '3/8', 37.5],
    [9, '8/8', 100],
  ])('with %i claims and no UP the UP row reads %s in purple', async (n, value, width) => {
    const { row } = await card(times(n));
    expect(row('up')).toMatchObject({ value, fill: 'purple', width });
    expect(row('up').text).toBe('距UP保底（8次申领，一期一次）' + value);
  });

  it('any UP turns the UP row to 已获得UP with a full green bar', async () => {
    const { row } = await card([withSix('熔铸火焰'), plain]);
    expect(row('up')).toMatchObject({ value: '已获得UP', valueTone: 'green', fill: 'green', width: 100 });
    expect(row('up').text).toContain('已获得UP已获得UP');
  });

  it.each([
    [3, '3/4', 'secondary', 'orange'],
    [4, '4/4', 'red', 'red'],
  ])('%i claims since the last 6★ read %s', async (n, value, valueTone, fill) => {
    const { row } = await card([withSix('熔铸火焰'), ...times(n)]);
    expect(row('six')).toMatchObject({ value, valueTone, fill, width: (n / 4) * 100 });
  });

  it.each([
    ['weponbox_1_0_1', 9, '补充武库箱·熔铸：还差 1 次（第 10 次申领）'],
    ['weponbox_1_0_1', 10, '熔铸赠礼：还差 8 次（第 18 次申领）'],
    ['weponbox_9_9_9', 9, '补充武库箱：还差 1 次（第 10 次申领）'],
    ['weponbox_9_9_9', 10, '赠礼：还差 8 次（第 18 次申领）'],
  ])('%s after %i claims names the next reward', async (poolId, n, text) => {
    const { next } = await card(times(n), poolId);
    expect(next()).toBe('下一次' + text);
  });
});

describe('resolveWeaponId', () => {
  const config = { timezone: 8, pool: { up6_name: '熔铸火焰', all: [{ id: 'wpn_sword_0006', name: '熔铸火焰', rarity: 6 }] } };
  it.each([
    ['its own id', { weaponId: 'wpn_own' }, config, 'wpn_own'],
    ['the definition by name without one', { weaponId: '' }, config, 'wpn_sword_0006'],
    ['nothing without either', { weaponId: '' }, null, undefined],
  ])('takes %s', (_n, fields, definition, id) => {
    expect(resolveWeaponId(weaponRecord({ seqId: '1', itemName: '熔铸火焰', ...fields }), definition)).toBe(id);
  });
});

describe('WeaponPoolCard claims', () => {
  it('lists the claims newest first with their 6★, rewards and numbers', async () => {
    const claims = [withSix('熔铸火焰'), ...times(8), { rarities: [6, 6, ...Array(8).fill(4)], names: ['熔铸火焰', '别的'] }];
    const { container } = await card(claims);
    const rows = [...container.querySelectorAll('.vk-claim')];
    expect(rows).toHaveLength(10);
    const newest = rows[0];
    expect(newest.querySelectorAll('.vk-avatar')).toHaveLength(2);
    expect(newest.querySelector('.vk-claim__names')!.textContent).toBe('熔铸火焰、别的');
    // The UP one glows, the other one is off-banner.
    expect(newest.querySelectorAll('.vk-avatar__glow')).toHaveLength(1);
    expect(newest.querySelectorAll('.vk-avatar__off')).toHaveLength(1);
    expect(newest.querySelector('[data-reward="box"]')!.textContent).toBe('补充武库箱·熔铸');
    expect(newest.textContent).toContain('第 10 次申领');
    const empty = rows[1];
    expect(empty.querySelector('.vk-avatar__placeholder--failed')).not.toBeNull();
    expect(empty.textContent).toContain('未出6★');
    expect(empty.querySelector('[data-reward]')).toBeNull();
    expect(empty.querySelector('.vk-claim__side [data-tone]')!.getAttribute('data-tone')).toBe('secondary');
    expect(newest.querySelector('.vk-claim__side > [data-tone]')!.getAttribute('data-tone')).toBe('orange');
  });

  it('without a definition marks no claim as off-banner, while the header counts every 6★ so', async () => {
    const { container } = await card([withSix('熔铸火焰'), withSix('别的')], 'weponbox_9_9_9');
    expect(container.querySelectorAll('.vk-claims .vk-avatar__off')).toHaveLength(0);
    expect(container.querySelectorAll('.vk-claims .vk-avatar__glow')).toHaveLength(0);
    const head = container.querySelector('.vk-pool-card__head')!;
    expect(head.textContent).toContain('共 2 次申领');
    expect(head.textContent).toContain('6★：2');
    expect(head.textContent).toContain('歪：2');
    expect(head.querySelector('[data-tone="red"]')!.textContent).toBe('2');
  });

  it('shows the 5★ count and chips only when asked', async () => {
    const claims: Claim[] = [{ rarities: [5, 5, ...Array(8).fill(4)], names: ['五A', '五A'] }];
    const hidden = await card(claims);
    expect(hidden.container.querySelector('.vk-pool-card__head')!.textContent).not.toContain('5★');
    expect(hidden.container.querySelector('.vk-five-chips')).toBeNull();
    cleanup();
    vi.useRealTimers();
    const shown = await card(claims, 'weponbox_1_0_1', true);
    const head = shown.container.querySelector('.vk-pool-card__head')!;
    expect(head.textContent).toContain('5★：2');
    expect(head.querySelector('[data-tone="amber"]')!.textContent).toBe('2');
    const chips = shown.container.querySelector('.vk-five-chips') as HTMLElement;
    expect(chips.style.paddingLeft).toBe('40px');
    expect(chips.querySelector('.vk-count-badge')!.textContent).toBe('2');
  });

  it('points its header at the body and toggles it', async () => {
    const { container } = await card(times(1));
    const header = screen.getByRole('button', { name: '熔铸申领' });
    expect(header.getAttribute('aria-controls')).toBe('weapon-pool-weponbox_1_0_1');
    fireEvent.click(header);
    expect(container.querySelector('#weapon-pool-weponbox_1_0_1')!.getAttribute('data-expanded')).toBe('false');
  });
});
