import { X } from 'lucide-react';
import { useState } from 'react';
import { Badge, type BadgeVariant, cx } from '../../shell/ui';
import { carriedImage } from './images';
import './views.css';

export type AvatarSize = 'sm' | 'md' | 'lg';
export type AvatarEmptyType = 'unknown' | 'failed';

interface AvatarOptions {
  rarity?: number;
  size?: AvatarSize;
  /** The banner's rate-up item: UP ring and glow. */
  isUp?: boolean;
  /** The "歪" badge; never shown together with `isUp`. */
  showOffBanner?: boolean;
  /** The placeholder whatever the id. */
  isEmpty?: boolean;
  emptyType?: AvatarEmptyType;
  className?: string;
}

export interface CharacterAvatarProps extends AvatarOptions {
  charId?: string | null;
}

export interface WeaponAvatarProps extends AvatarOptions {
  weaponId?: string | null;
}

const PLACEHOLDER_PX: Record<AvatarSize, number> = { sm: 16, md: 20, lg: 24 };

/** Ring colour of an image avatar: UP wins over rarity; unknown rarities take the theme's border. */
const RING: Record<number, string> = { 6: 'r6', 5: 'r5', 4: 'r4', 3: 'r3' };

export function avatarRing(rarity: number, isUp: boolean): string {
  if (isUp) return 'up';
  return RING[rarity] ?? 'plain';
}

function ItemAvatar({
  src,
  rarity = 6,
  size = 'md',
  isUp = false,
  showOffBanner = false,
  isEmpty = false,
  emptyType = 'unknown',
  className,
}: AvatarOptions & { src: string | null }) {
  // Neither flag is reset: a failed image is not tried again while the avatar lives.
  const [loaded, setLoaded] = useState(false);
  const [failed, setFailed] = useState(false);
  const placeholder = isEmpty || !src || failed;
  const px = PLACEHOLDER_PX[size];

  return (
    <span className={cx('vk-avatar', `vk-avatar--${size}`, className)} data-up={isUp || undefined}>
      {placeholder ? (
        <span className={cx('vk-avatar__circle', 'vk-avatar__placeholder', `vk-avatar__placeholder--${emptyType}`)}>
          {emptyType === 'unknown' ? (
            <span className="vk-avatar__unknown" style={{ fontSize: px }}>
              ?
            </span>
          ) : (
            <X className="vk-avatar__cross" size={px} aria-hidden="true" />
          )}
        </span>
      ) : (
        <span className={cx('vk-avatar__circle', `vk-avatar__ring--${avatarRing(rarity, isUp)}`)}>
          {!loaded && <span className="vk-avatar__loading" />}
          <img
            className="vk-avatar__img"
            src={src}
            alt=""
            draggable={false}
            data-loaded={loaded}
            onLoad={() => setLoaded(true)}
            onError={() => setFailed(true)}
          />
        </span>
      )}
      {isUp && <span className="vk-avatar__glow" aria-hidden="true" />}
      {showOffBanner && !isUp && <span className="vk-avatar__off">歪</span>}
    </span>
  );
}

export function CharacterAvatar({ charId, ...rest }: CharacterAvatarProps) {
  return <ItemAvatar {...rest} src={charId ? carriedImage('/charimg/' + encodeURIComponent(charId) + '.png') : null} />;
}

export function WeaponAvatar({ weaponId, ...rest }: WeaponAvatarProps) {
  return <ItemAvatar {...rest} src={weaponId ? carriedImage('/wpnimg/' + encodeURIComponent(weaponId) + '.png') : null} />;
}

const RARITY_VARIANT: Record<number, BadgeVariant> = { 6: 'rarity6', 5: 'rarity5', 4: 'rarity4' };

export function RarityBadge({ rarity }: { rarity: number }) {
  return <Badge variant={RARITY_VARIANT[rarity] ?? 'rarity3'}>{rarity}★</Badge>;
}
