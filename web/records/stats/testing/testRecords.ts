// Small record builders for the engine's unit tests.
import type { UnifiedCharRecord, UnifiedWeaponRecord } from '../../../store/types';

const ACCOUNT = '1:100';
const BASE_SECONDS = 1_700_000_000;

export function charRecord(fields: Partial<UnifiedCharRecord> & { seqId: string }): UnifiedCharRecord {
  const itemName = fields.itemName ?? 'char-' + (fields.rarity ?? 4);
  return {
    uid: ACCOUNT,
    recordUid: ACCOUNT + '_char_' + fields.seqId,
    fetchedAt: 0,
    category: 'character',
    poolId: 'special_1_0_1',
    poolName: '熔火灼痕',
    rarity: 4,
    isNew: false,
    gachaTs: String(BASE_SECONDS + Number(fields.seqId)),
    charId: 'chr_' + itemName,
    charName: itemName,
    isFree: false,
    itemName,
    ...fields,
  };
}

export function weaponRecord(fields: Partial<UnifiedWeaponRecord> & { seqId: string }): UnifiedWeaponRecord {
  const itemName = fields.itemName ?? 'wpn-' + (fields.rarity ?? 4);
  return {
    uid: ACCOUNT,
    recordUid: ACCOUNT + '_weapon_' + fields.seqId,
    fetchedAt: 0,
    category: 'weapon',
    poolId: 'weponbox_1_0_1',
    poolName: '熔铸申领',
    rarity: 4,
    isNew: false,
    gachaTs: String(BASE_SECONDS + Number(fields.seqId)),
    weaponId: 'wpn_' + itemName,
    weaponName: itemName,
    weaponType: '1',
    itemName,
    ...fields,
  };
}

/**
 * Character pulls of one pool, oldest first, one second apart, from a compact script:
 * tokens "R", "fR" (free), "R*N" (N times) and "R:name", e.g. "4*9 5 f6:莱万汀 4*3".
 */
export function charHistory(
  script: string,
  fields: Partial<UnifiedCharRecord> = {},
  firstSeq = 1,
): UnifiedCharRecord[] {
  const out: UnifiedCharRecord[] = [];
  let seq = firstSeq;
  for (const token of script.trim().split(/\s+/)) {
    const m = /^(f?)([3-6])(?:\*(\d+))?(?::(.+))?$/.exec(token);
    if (!m) throw new Error('bad token ' + token);
    const [, free, rarity, times, name] = m;
    for (let i = 0; i < Number(times ?? 1); i++) {
      out.push(
        charRecord({
          seqId: String(seq++),
          rarity: Number(rarity),
          isFree: free === 'f',
          ...(name ? { itemName: name, charName: name } : {}),
          ...fields,
        }),
      );
    }
  }
  return out;
}

/** Weapon claims sharing a pull-time text each: one entry per claim time with its rarities. */
export function weaponClaims(
  claims: { ts: string; rarities: number[]; names?: string[] }[],
  fields: Partial<UnifiedWeaponRecord> = {},
): UnifiedWeaponRecord[] {
  const out: UnifiedWeaponRecord[] = [];
  let seq = 1;
  for (const claim of claims) {
    claim.rarities.forEach((rarity, i) => {
      const name = claim.names?.[i];
      out.push(
        weaponRecord({
          seqId: String(seq++),
          gachaTs: claim.ts,
          rarity,
          ...(name ? { itemName: name, weaponName: name } : {}),
          ...fields,
        }),
      );
    });
  }
  return out;
}

/** Answers fetches of "/content/<id>/data.json" from the pool files shipped in web/public. */
export async function readShippedDefinition(url: string): Promise<Response> {
  const { readFile } = await import('node:fs/promises');
  const path = await import('node:path');
  const file = path.resolve('web/public', '.' + decodeURIComponent(url));
  try {
    return new Response(await readFile(file, 'utf8'), { status: 200 });
  } catch {
    // The host answers unknown files with the HTML document and a success status.
    return new Response('<!doctype html><div id="root"></div>', { status: 200 });
  }
}

/** The list in a fixed pseudo-random order (the same for every run). */
export function shuffled<T>(list: readonly T[], seed = 1): T[] {
  const out = [...list];
  for (let i = out.length - 1; i > 0; i--) {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    const j = seed % (i + 1);
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

/** Gives each run of ten records the pull time of its first one, as a ten-pull has. */
export function asTenPulls<T extends { gachaTs: string }>(records: readonly T[]): T[] {
  return records.map((r, i) => ({ ...r, gachaTs: records[i - (i % 10)].gachaTs }));
}
