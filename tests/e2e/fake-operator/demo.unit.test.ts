// @vitest-environment node
// The demo history keeps the rules the statistics page shows: pulls in ten-pulls, sequence ids in
// time order, the pity limits, the free ten-pull, and the UP guarantees of limited banners and
// weapon pools.
import { describe, expect, it } from 'vitest';
import { demoFixture, shippedPools } from './demo.mjs';
import type { CharRecord, WeaponRecord } from './server.mjs';

const records = demoFixture().hypergryph![0].records!['1'];
const chars = Object.values(records.char!).flat() as CharRecord[];
const weapons = records.weapon as WeaponRecord[];
const upOf = (poolId: string) => shippedPools()[poolId].up6_name;
const oldestFirst = <T extends { seqId: string }>(list: T[]) => [...list].sort((a, b) => Number(a.seqId) - Number(b.seqId));
const groupBy = <T,>(list: T[], key: (r: T) => string) => {
  const out = new Map<string, T[]>();
  for (const r of list) out.set(key(r), [...(out.get(key(r)) ?? []), r]);
  return out;
};

describe('the demo history', () => {
  it('comes in ten-pulls whose sequence ids follow their time', () => {
    const all = oldestFirst([...chars, ...weapons]);
    expect(new Set(all.map((r) => r.seqId)).size).toBe(all.length);
    for (let i = 1; i < all.length; i++) expect(Number(all[i].gachaTs)).toBeGreaterThanOrEqual(Number(all[i - 1].gachaTs));
    for (const [, pulls] of groupBy(all, (r) => `${r.poolId} ${r.gachaTs}`)) expect(pulls).toHaveLength(10);
  });

  it('keeps the character pity limits per pool type, without the free ten-pulls', () => {
    for (const [poolType, list] of Object.entries(records.char!) as [string, CharRecord[]][]) {
      let since6 = 0;
      let since5 = 0;
      for (const r of oldestFirst(list).filter((x) => !x.isFree)) {
        since6 = r.rarity === 6 ? 0 : since6 + 1;
        since5 = r.rarity >= 5 ? 0 : since5 + 1;
        expect(since6, poolType).toBeLessThan(poolType.endsWith('Beginner') ? 40 : 80);
        expect(since5, poolType).toBeLessThan(10);
      }
    }
    // One free ten-pull for each limited banner, the UP within its first 120 counted pulls.
    for (const [poolId, list] of groupBy(records.char!.E_CharacterGachaPoolType_Special as CharRecord[], (r) => r.poolId)) {
      const inOrder = oldestFirst(list);
      expect(inOrder.slice(0, 10).every((r) => r.isFree) && inOrder.slice(10).every((r) => !r.isFree), poolId).toBe(true);
      const firstUp = inOrder.slice(10).findIndex((r) => r.rarity === 6 && r.charName === upOf(poolId));
      expect(inOrder.length - 10 < 120 || (firstUp >= 0 && firstUp < 120), poolId).toBe(true);
    }
  });

  it('gives every weapon claim a 5★ or better and a 6★ within 4 claims', () => {
    for (const [poolId, list] of groupBy(weapons, (r) => r.poolId)) {
      const claims = [...groupBy(oldestFirst(list), (r) => r.gachaTs).values()];
      let since6 = 0;
      for (const claim of claims) {
        expect(claim.some((r) => r.rarity >= 5), poolId).toBe(true);
        since6 = claim.some((r) => r.rarity === 6) ? 0 : since6 + 1;
        expect(since6, poolId).toBeLessThan(4);
      }
      if (claims.length >= 8) expect(claims.slice(0, 8).flat().some((r) => r.weaponName === upOf(poolId)), poolId).toBe(true);
    }
  });
});
