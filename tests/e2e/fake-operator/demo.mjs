// The demo operator's history: one account with a few hundred pulls over every pool kind (limited
// character banners, the standard and beginner pools, banner-linked and standing weapon pools),
// named after the shipped pool definitions (web/public/content/*/data.json). Pulls come in
// ten-pulls that share their time, drawn by the game's rules (6★ pity 80 with a boost from 65,
// 5★ pity 10, the limited banners' free ten-pull and UP at 120 pulls, weapon claims of ten with a
// 6★ within 4 claims and the UP within 8), so that every statistic has something to show. The draw
// is seeded: every demo run serves the same history.
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';

const CONTENT = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../../web/public/content');

export const DEMO_ACCOUNT_TOKEN = 'demo-account-token';
export const DEMO_ROLE = { serverId: '1', roleId: '20250901', serverName: '天枢', nickName: '试玩旅人', level: 46 };
/** The account key the program gives the demo role. */
export const DEMO_UID = `${DEMO_ROLE.serverId}:${DEMO_ROLE.roleId}`;

/**
 * The operator's pages that the account page's help opens (web/records/account/providerPages.ts),
 * by provider and path: the user-centre site, here already signed in, and the token page, which
 * answers like the operator's with the account token in its "content" field.
 */
export function demoWebPages() {
  const site = `<!doctype html>
<html lang="zh-CN">
<meta charset="utf-8">
<title>演示用户中心 · Demo user centre</title>
<h1>演示用户中心 · Demo user centre</h1>
<p>已登录演示账号「${DEMO_ROLE.nickName}」。下一步：打开 <a href="/account/info/hg">/account/info/hg</a>，复制 content 字段的值。</p>
<p>Signed in with the demo account "${DEMO_ROLE.nickName}". Next: open <a href="/account/info/hg">/account/info/hg</a> and copy the value of its content field.</p>
</html>
`;
  return {
    hypergryph: {
      '/': { contentType: 'text/html; charset=utf-8', body: site },
      '/account/info/hg': { contentType: 'application/json; charset=utf-8', body: JSON.stringify({ content: DEMO_ACCOUNT_TOKEN }) },
    },
  };
}

/**
 * The page the demo's update host answers for each download link of the about page (the releases
 * page and the mirror): the demo has no other version to offer.
 */
export function demoDownloadPage() {
  return `<!doctype html>
<html lang="zh-CN">
<meta charset="utf-8">
<title>演示下载页 · Demo download page</title>
<h1>演示下载页 · Demo download page</h1>
<p>这是演示用的下载页：演示中正在运行的已是唯一的版本，没有其他版本可下载。</p>
<p>This is the demo's download page: the version running in the demo is the only one, and there is no other version to download.</p>
</html>
`;
}

// Items of the demo's own; the pool definitions name only each pool's rate-up item.
const CHARACTERS = {
  6: [['chr_0901_isera', '伊瑟拉'], ['chr_0902_calvo', '卡尔沃'], ['chr_0903_freya', '芙蕾娅'], ['chr_0904_molan', '墨岚']],
  5: [['chr_0911_luoke', '洛珂'], ['chr_0912_selin', '赛琳'], ['chr_0913_vick', '维克'], ['chr_0914_ada', '阿妲'], ['chr_0915_baifeng', '白枫'], ['chr_0916_lanyin', '岚音']],
  4: [['chr_0921_xiaoman', '小满'], ['chr_0922_tarin', '塔林'], ['chr_0923_fio', '菲欧'], ['chr_0924_kirk', '柯克'], ['chr_0925_lila', '莉拉']],
};
const WEAPONS = {
  5: [['wpn_sword_0911', '裂风', 'sword'], ['wpn_pistol_0912', '寒星', 'pistol'], ['wpn_lance_0913', '晨曦长枪', 'lance'], ['wpn_claym_0914', '赤铁', 'claym'], ['wpn_funnel_0915', '青岚', 'funnel']],
  4: [['wpn_sword_0921', '制式长剑', 'sword'], ['wpn_pistol_0922', '训练手铳', 'pistol'], ['wpn_lance_0923', '铁卫长枪', 'lance'], ['wpn_claym_0924', '巡林重剑', 'claym']],
};
const WEAPON_TYPE_WORDS = { 1: 'sword', 2: 'funnel', 3: 'claym', 5: 'lance', 6: 'pistol' };

const DAY = 86_400_000;
const START = Date.UTC(2025, 8, 1, 4); // 12:00 in the operator's time zone

function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** The shipped pool definitions, by pool id. */
export function shippedPools() {
  return Object.fromEntries(
    readdirSync(CONTENT)
      .sort()
      .map((id) => [id, JSON.parse(readFileSync(path.join(CONTENT, id, 'data.json'), 'utf8')).data.pool]),
  );
}

/** The demo account with its history, as the fake operator's fixture takes it. */
export function demoFixture() {
  const random = mulberry32(20250901);
  const pick = (list) => list[Math.floor(random() * list.length)];
  const pools = Object.entries(shippedPools());
  const limited = pools.filter(([, p]) => p.pool_gacha_type === 'char');
  const standing = pools.filter(([, p]) => p.pool_gacha_type === 'weapon' && !p.link_char_pool_name);
  const linkedTo = (charPool) => pools.find(([, p]) => p.pool_gacha_type === 'weapon' && p.link_char_pool_name === charPool.pool_name);
  // [id, name, weapon type] of a pool's rate-up item: from its definition, else one of the demo's.
  const upItem = (pool, fallbackId, fallbackType) => {
    const listed = pool.all.find((i) => i.name === pool.up6_name);
    return listed ? [listed.id, listed.name, WEAPON_TYPE_WORDS[listed.type]] : [fallbackId, pool.up6_name, fallbackType];
  };
  const standingUps = standing.map(([, p], i) => upItem(p, `wpn_${WEAPONS[5][i % 5][2]}_08${i + 1}0`, WEAPONS[5][i % 5][2]));

  const sessions = [];
  const tenPull = (at, kind, poolType, poolId, poolName, pulls) => sessions.push({ at, kind, poolType, poolId, poolName, pulls });

  // Character pools: the pity carries over between the banners of one pool type.
  const charPity = {};
  function characterPulls(poolType, poolId, poolName, { tenPulls, firstAt, everyMs, up, free = false, sixStarBy = 80 }) {
    const pity = (charPity[poolType] ??= { since6: 0, since5: 0 });
    let counted = 0;
    let upSeen = false;
    for (let s = 0; s < tenPulls + (free ? 1 : 0); s++) {
      const isFree = free && s === 0;
      const pulls = [];
      for (let i = 0; i < 10; i++) {
        let rarity;
        let upDue = false;
        if (isFree) rarity = random() < 0.008 ? 6 : random() < 0.08 ? 5 : 4;
        else {
          counted++;
          pity.since6++;
          pity.since5++;
          // The banner's UP at its 120th pull at the latest.
          upDue = !!up && !upSeen && counted === 120;
          const boost = Math.max(0, pity.since6 - 65) * 0.05;
          if (upDue || pity.since6 >= sixStarBy || random() < 0.008 + boost) rarity = 6;
          else if (pity.since5 >= 10 || random() < 0.08) rarity = 5;
          else rarity = 4;
          if (rarity === 6) pity.since6 = 0;
          if (rarity >= 5) pity.since5 = 0;
        }
        // Otherwise half of a banner's 6★ are its UP.
        const item = rarity === 6 && up && (upDue || random() < 0.5) ? up : pick(CHARACTERS[rarity]);
        if (item === up && !isFree) upSeen = true;
        pulls.push({ charId: item[0], charName: item[1], rarity, isFree });
      }
      tenPull(firstAt + s * everyMs, 'char', poolType, poolId, poolName, pulls);
    }
  }

  // Weapon pools, in claims of ten: a 5★ or better in every claim, a 6★ within 4 claims, the UP
  // within 8.
  function weaponClaims(poolId, poolName, { claims, firstAt, everyMs, up }) {
    let since6 = 0;
    let upSeen = false;
    for (let c = 1; c <= claims; c++) {
      since6++;
      let fiveOrBetter = false;
      const pulls = [];
      for (let i = 0; i < 10; i++) {
        const last = i === 9;
        const upDue = last && !upSeen && c === 8;
        let rarity = random() < 0.04 ? 6 : random() < 0.15 ? 5 : 4;
        if (upDue || (last && since6 >= 4)) rarity = 6;
        else if (last && !fiveOrBetter && rarity === 4) rarity = 5;
        let item;
        if (rarity === 6) {
          since6 = 0;
          item = upDue || random() < 0.25 ? up : pick(standingUps.filter((w) => w[1] !== up[1]));
          if (item === up) upSeen = true;
        } else item = pick(WEAPONS[rarity]);
        if (rarity >= 5) fiveOrBetter = true;
        pulls.push({ weaponId: item[0], weaponName: item[1], weaponType: item[2], rarity });
      }
      tenPull(firstAt + (c - 1) * everyMs, 'weapon', null, poolId, poolName, pulls);
    }
  }

  characterPulls('E_CharacterGachaPoolType_Beginner', 'beginner_1', '新手寻访', { tenPulls: 4, firstAt: START, everyMs: 3_600_000, sixStarBy: 40 });
  characterPulls('E_CharacterGachaPoolType_Standard', 'standard_1', '基础寻访', { tenPulls: 8, firstAt: START + DAY, everyMs: 3 * DAY });
  standing.forEach(([id, pool], i) =>
    weaponClaims(id, pool.pool_name, { claims: i === 0 ? 2 : 1, firstAt: START + (2 + i * 5) * DAY, everyMs: 2 * DAY, up: standingUps[i] }),
  );
  limited.forEach(([id, pool], n) => {
    const begins = START + (3 + n * 21) * DAY;
    const up = upItem(pool, `chr_08${n + 1}0_up`);
    characterPulls('E_CharacterGachaPoolType_Special', id, pool.pool_name, { tenPulls: n === 0 ? 12 : 7, firstAt: begins, everyMs: DAY / 2, up, free: true });
    const [weaponId, weaponPool] = linkedTo(pool);
    const weaponUp = upItem(weaponPool, `wpn_sword_08${n + 1}5`, 'sword');
    weaponClaims(weaponId, weaponPool.pool_name, { claims: n === 0 ? 8 : 3, firstAt: begins + 7 * DAY, everyMs: DAY / 3, up: weaponUp });
  });

  // Sequence ids follow the time of the pulls; an item's first pull is new.
  const char = { E_CharacterGachaPoolType_Special: [], E_CharacterGachaPoolType_Standard: [], E_CharacterGachaPoolType_Beginner: [] };
  const weapon = [];
  const seen = new Set();
  let seq = 100_000;
  for (const { at, kind, poolType, poolId, poolName, pulls } of sessions.sort((a, b) => a.at - b.at)) {
    for (const pull of pulls) {
      const id = pull.charId ?? pull.weaponId;
      const record = { seqId: String(++seq), poolId, poolName, ...pull, isNew: !seen.has(id), gachaTs: String(at) };
      seen.add(id);
      (kind === 'char' ? char[poolType] : weapon).push(record);
    }
  }
  return {
    hypergryph: [
      {
        accountToken: DEMO_ACCOUNT_TOKEN,
        uid: '30001',
        channelName: '官服',
        roles: [DEMO_ROLE],
        records: { [DEMO_ROLE.serverId]: { char, weapon } },
      },
    ],
    gryphline: [],
  };
}
