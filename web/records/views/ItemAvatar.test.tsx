import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { CharacterAvatar, RarityBadge, WeaponAvatar } from './ItemAvatar';
import { ItemIcon } from './parts';
import { PoolCardFrame } from './PoolCardFrame';
import { setCarriedImages } from './testing';

afterEach(cleanup);

const q = (c: HTMLElement, sel: string) => c.querySelector(sel);

describe('avatars', () => {
  it.each([
    ['no id', {}, 'unknown'],
    ['an empty id', { charId: '' }, 'unknown'],
    ['no id, kind failed', { emptyType: 'failed' as const }, 'failed'],
    ['isEmpty with an id', { charId: 'chr_0016_laevat', isEmpty: true }, 'unknown'],
  ])('%s shows the placeholder of its kind', (_name, props, kind) => {
    const { container } = render(<CharacterAvatar {...props} />);
    expect(q(container, 'img')).toBeNull();
    expect(q(container, `.vk-avatar__placeholder--${kind}`)).not.toBeNull();
    expect(container.textContent).toBe(kind === 'unknown' ? '?' : '');
    expect(q(container, '.vk-avatar__cross') !== null).toBe(kind === 'failed');
  });

  it('loads the portrait or weapon image, pulsing until it has loaded', () => {
    const { container } = render(<CharacterAvatar charId="chr_0016_laevat" />);
    const img = q(container, 'img') as HTMLImageElement;
    expect(img.getAttribute('src')).toBe('/charimg/chr_0016_laevat.png');
    expect(q(container, '.vk-avatar__loading')).not.toBeNull();
    expect(img.dataset.loaded).toBe('false');
    fireEvent.load(img);
    expect(q(container, '.vk-avatar__loading')).toBeNull();
    expect(img.dataset.loaded).toBe('true');

    const weapon = render(<WeaponAvatar weaponId="wpn_sword_0006" />);
    expect(q(weapon.container, 'img')!.getAttribute('src')).toBe('/wpnimg/wpn_sword_0006.png');
  });

  it.each(['unknown', 'failed'] as const)('an image that fails to load ends in the %s placeholder for good', (emptyType) => {
    const { container, rerender } = render(<WeaponAvatar weaponId="wpn_funnel_0011" emptyType={emptyType} />);
    fireEvent.error(q(container, 'img')!);
    expect(q(container, 'img')).toBeNull();
    expect(q(container, `.vk-avatar__placeholder--${emptyType}`)).not.toBeNull();
    rerender(<WeaponAvatar weaponId="wpn_sword_0006" emptyType={emptyType} />);
    expect(q(container, 'img')).toBeNull();
  });

  describe('images the program does not carry', () => {
    afterEach(() => setCarriedImages('all'));

    it('are never asked for: the placeholder, the named icon and the compact header show at once', () => {
      setCarriedImages(['/charimg/chr_0016_laevat.png', '/vkimg/gameEntryId=930.png']);
      const { container } = render(
        <>
          <CharacterAvatar charId="chr_0016_laevat" />
          <CharacterAvatar charId="chr_other" emptyType="failed" />
          <WeaponAvatar weaponId="wpn_sword_0006" />
          <ItemIcon src="/vkimg/gameEntryId=930.png" alt="武库配额" size={16} named />
          <ItemIcon src="/vkimg/gameEntryId=926.png" alt="嵌晶玉" size={16} named />
          <PoolCardFrame poolId="special_1_0_1" poolName="熔火灼痕" bodyId="b" expanded onToggle={() => {}} avatar={() => null} summary={() => null}>
            body
          </PoolCardFrame>
        </>,
      );
      expect([...container.querySelectorAll('img')].map((img) => img.getAttribute('src'))).toEqual([
        '/charimg/chr_0016_laevat.png',
        '/vkimg/gameEntryId=930.png',
      ]);
      expect(container.querySelectorAll('.vk-avatar__placeholder--failed')).toHaveLength(1);
      expect(container.querySelectorAll('.vk-avatar__placeholder--unknown')).toHaveLength(1);
      expect(q(container, '.vk-item-icon-name')!.textContent).toBe('嵌晶玉');
      expect(q(container, '.vk-pool-card')!.getAttribute('data-banner')).toBe('false');
      expect(q(container, '.vk-pool-card__header--compact')).not.toBeNull();
    });
  });

  it.each([
    ['UP and off-banner together', { rarity: 6, isUp: true, showOffBanner: true }, 'up', true, false],
    ['a plain 6★', { rarity: 6 }, 'r6', false, false],
    ['an off-banner 6★', { rarity: 6, showOffBanner: true }, 'r6', false, true],
    ['a 5★', { rarity: 5 }, 'r5', false, false],
    ['a 4★', { rarity: 4 }, 'r4', false, false],
    ['a 3★', { rarity: 3 }, 'r3', false, false],
    ['rarity 2', { rarity: 2 }, 'plain', false, false],
  ])('%s: ring %s, glow %s, 歪 %s', (_name, props, ring, glow, off) => {
    const { container } = render(<CharacterAvatar charId="chr_0016_laevat" {...props} />);
    expect(q(container, '.vk-avatar__circle')!.classList.contains(`vk-avatar__ring--${ring}`)).toBe(true);
    expect(q(container, '.vk-avatar__glow') !== null).toBe(glow);
    expect(q(container, '.vk-avatar__off')?.textContent ?? null).toBe(off ? '歪' : null);
  });

  it.each(['sm', 'md', 'lg'] as const)('size %s sets the outer box and placeholder size', (size) => {
    const px = { sm: 16, md: 20, lg: 24 }[size];
    const { container } = render(<CharacterAvatar size={size} />);
    expect(q(container, '.vk-avatar')!.classList.contains(`vk-avatar--${size}`)).toBe(true);
    expect((q(container, '.vk-avatar__unknown') as HTMLElement).style.fontSize).toBe(px + 'px');
  });
});

describe('RarityBadge', () => {
  it.each([
    [6, 'rarity6'],
    [5, 'rarity5'],
    [4, 'rarity4'],
    [3, 'rarity3'],
    [2, 'rarity3'],
  ])('%i★ uses the variant %s', (rarity, variant) => {
    const { container } = render(<RarityBadge rarity={rarity} />);
    const badge = q(container, '.vk-badge')!;
    expect(badge.classList.contains(`vk-badge--${variant}`)).toBe(true);
    expect(badge.textContent).toBe(`${rarity}★`);
  });
});
