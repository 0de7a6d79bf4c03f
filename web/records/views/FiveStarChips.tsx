import { useTranslation } from '../../shell/i18n';
import { aggregateItems, type ItemEntry } from './format';
import { CharacterAvatar, WeaponAvatar } from './ItemAvatar';

const MAX_CHIPS = 14;

export function CountBadge({ count }: { count: number }) {
  const { t } = useTranslation();
  if (count <= 1) return null;
  const label = t('stats.ui.countTimes', '次数 {{count}}', { count });
  return (
    <span className="vk-count-badge" aria-label={label} title={label}>
      {count >= 100 ? '99+' : count}
    </span>
  );
}

/** The 5★ items of a row as small avatars, most frequent first, at most 14 with an overflow mark. */
export function FiveStarChips({
  entries,
  kind,
  indent,
}: {
  entries: readonly ItemEntry[];
  kind: 'character' | 'weapon';
  indent: number;
}) {
  const items = aggregateItems(entries);
  if (items.length === 0) return null;
  return (
    <div className="vk-five-chips" style={{ paddingLeft: indent }}>
      {items.slice(0, MAX_CHIPS).map((item) => (
        <span key={item.id} className="vk-five-chip" title={`${item.name} (${item.count})`}>
          {kind === 'weapon' ? (
            <WeaponAvatar weaponId={item.id} rarity={5} size="sm" />
          ) : (
            <CharacterAvatar charId={item.id} rarity={5} size="sm" />
          )}
          <CountBadge count={item.count} />
        </span>
      ))}
      {items.length > MAX_CHIPS && <span className="vk-five-chips__more">+{items.length - MAX_CHIPS}</span>}
    </div>
  );
}
