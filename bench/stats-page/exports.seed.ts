// A history of one account over every pool kind, stored into an existing database of the program
// with the sqlite3 tool: limited banners (each with a free ten-pull), the standard and beginner
// pools, banner-linked and standing weapon pools; ten pulls share one pull time. The same
// arguments always give the same rows.
import { execFileSync } from 'node:child_process';

const POOLS = [
  { id: 'special_1_0_1', name: '熔火灼痕', weapon: false, free: true },
  { id: 'special_1_0_3', name: '轻飘飘的信使', weapon: false, free: true },
  { id: 'special_2_0_1', name: '远星寻访', weapon: false, free: true },
  { id: 'standard_1', name: '基础寻访', weapon: false, free: false },
  { id: 'beginner_1', name: '启程寻访', weapon: false, free: false },
  { id: 'weponbox_1_0_1', name: '熔铸申领', weapon: true, free: false },
  { id: 'weaponbox_constant_1', name: '坚冰申领', weapon: true, free: false },
  { id: 'weaponbox_constant_2', name: '星声申领', weapon: true, free: false },
];

const text = (value: string) => `'${value.replace(/'/g, "''")}'`;

export function seedExportDatabase(file: string, uid: string, pulls: number): void {
  const [serverId, roleId] = uid.split(':');
  const roles = JSON.stringify([{ serverId, roleId, serverName: 'S1', nickName: '旅人', level: 60 }]);
  const sql = [
    'BEGIN',
    `INSERT INTO accounts (uid, hg_uid, provider, channel_name, roles, added_at) VALUES (${text(uid)}, 'hg-1', 'hypergryph', '官服', ${text(roles)}, 1700000000000)`,
  ];
  const chars: string[] = [];
  const weapons: string[] = [];
  let seed = 7;
  const rand = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 4294967296);
  let at = 1_700_000_000_000;
  for (let made = 0, ten = 0; made < pulls; ten++) {
    const pool = POOLS[ten % 7 === 6 ? 4 : Math.floor(rand() * POOLS.length)];
    at += 60_000 + Math.floor(rand() * 3_600_000);
    for (let i = 0; i < 10 && made < pulls; i++, made++) {
      const seq = String(1_000_000 + made);
      const rarity = rand() < 0.02 ? 6 : rand() < 0.1 ? 5 : pool.weapon ? 4 : 3 + Math.floor(rand() * 2);
      const item = `${pool.weapon ? '武器' : '干员'}${rarity}-${Math.floor(rand() * 24)}`;
      const common = `${text(uid)}, ${text(pool.id)}, ${text(pool.name)}`;
      const isNew = rand() < 0.05 ? 1 : 0;
      if (pool.weapon) {
        weapons.push(`(${text(`${uid}_weapon_${seq}`)}, ${common}, 'wpn_${item}', '${item}', 'sword', ${rarity}, ${isNew}, '${at}', '${seq}', 1760000000000, 'weapon')`);
      } else {
        const free = pool.free && ten % 40 === 0 ? 1 : 0;
        chars.push(`(${text(`${uid}_char_${seq}`)}, ${common}, 'chr_${item}', '${item}', ${rarity}, ${isNew}, ${free}, '${at}', '${seq}', 1760000000000, 'character')`);
      }
    }
  }
  const insert = (table: string, columns: string, rows: string[]) => {
    for (let i = 0; i < rows.length; i += 500) sql.push(`INSERT INTO ${table} ${columns} VALUES ${rows.slice(i, i + 500).join(', ')}`);
  };
  insert('gacha_records', '(record_uid, uid, pool_id, pool_name, char_id, char_name, rarity, is_new, is_free, gacha_ts, seq_id, fetched_at, category)', chars);
  insert('weapon_records', '(record_uid, uid, pool_id, pool_name, weapon_id, weapon_name, weapon_type, rarity, is_new, gacha_ts, seq_id, fetched_at, category)', weapons);
  sql.push('COMMIT');
  execFileSync('sqlite3', ['-batch', '-bail', file], { input: sql.join(';\n') + ';\n', stdio: ['pipe', 'ignore', 'inherit'], maxBuffer: 1 << 30 });
}
