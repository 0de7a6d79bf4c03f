// Which pool a character record belongs to, by its pool-type prefix: the one rule of the import,
// the statistics and the records page.
import { getPoolTypePrefix } from '../../store/recordShapes';
import type { UnifiedRecord } from '../../store/types';

/** The character pool kinds; any other prefix belongs to no pool group. */
export type CharacterPoolKind = 'special' | 'standard' | 'beginner';

/** "special_1_0_1" and "SPECIAL_2" are limited banners, "standard_1" and "standard" the standard pool. */
export function characterPoolKind(poolId: string | null | undefined): CharacterPoolKind | undefined {
  const prefix = getPoolTypePrefix(poolId);
  return prefix === 'special' || prefix === 'standard' || prefix === 'beginner' ? prefix : undefined;
}

/**
 * Whether a limited banner's id is the operator's own form, "special" in lower case at its start:
 * only those get the banner's milestones, and their pity shows in the shared panel alone. Unlike
 * characterPoolKind this does not lower-case the id first, so "SPECIAL_2" is a limited banner
 * that gets neither.
 */
export function isSpecialPoolId(poolId: string): boolean {
  return poolId.startsWith('special');
}

export interface PoolKinds {
  special: UnifiedRecord[];
  standard: UnifiedRecord[];
  beginner: UnifiedRecord[];
  weapon: UnifiedRecord[];
}

// Kept per list of records, as the page's steps ask about the same list several times.
const kindsOf = new WeakMap<readonly UnifiedRecord[], PoolKinds>();

/** The records of each pool kind, each kind in the given order: one pass, each pool id classified once. */
export function poolKinds(all: readonly UnifiedRecord[]): PoolKinds {
  const known = kindsOf.get(all);
  if (known) return known;
  const kinds: PoolKinds = { special: [], standard: [], beginner: [], weapon: [] };
  const kindById = new Map<string, CharacterPoolKind | undefined>();
  // A pool's records mostly follow each other: the map is asked only when the id changes.
  let lastId: string | undefined;
  let kind: CharacterPoolKind | undefined;
  for (const r of all) {
    if (r.category === 'weapon') {
      kinds.weapon.push(r);
      continue;
    }
    if (r.category !== 'character') continue;
    if (r.poolId !== lastId || lastId === undefined) {
      lastId = r.poolId;
      if (kindById.has(r.poolId)) kind = kindById.get(r.poolId);
      else kindById.set(r.poolId, (kind = characterPoolKind(r.poolId)));
    }
    if (kind) kinds[kind].push(r);
  }
  kindsOf.set(all, kinds);
  return kinds;
}

/** The character records of the limited banners, free ones included, in the given order. */
export const limitedRecords = (all: readonly UnifiedRecord[]): UnifiedRecord[] => poolKinds(all).special.slice();
