// A JSON backup of 100,000 records and a CSV table of 127,468 records imported through the settings
// page of the running program, each into a fresh program and database, timed from the moment the
// page starts reading the picked file to the success banner; next to them, in the same run, the
// same rows inserted by the SQLite library itself in one transaction. Prints the times and their
// ratio.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, statSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { accountToRow } from '../../web/store/accounts';
import { gachaRecordToRow, weaponRecordToRow } from '../../web/store/records';
import type { GachaRecord, GameAccount, WeaponRecord } from '../../web/store/types';
import { Display, ROOT, cleanUpLaunches, launch, removeTree, waitFor, type AppProcess } from '../../tests/e2e/lib/harness';
import { answerFileDialog, button, goTo } from '../../tests/e2e/lib/pages';
import { sqlite3 } from '../../tests/e2e/lib/store';

const RUNS = 3;
const GOAL_MS = 5_000;
const NATIVE = path.join(ROOT, 'build/bench/bench_file_import');
const scratch = mkdtempSync(path.join(tmpdir(), 'qlmr-bench-import-'));

const account = (uid: string): GameAccount => ({
  uid, channelName: '官服', roles: [{ serverId: '1', roleId: uid.split(':')[1], serverName: '一区', nickName: '旅人', level: 60 }],
  addedAt: 1_700_000_000_000, provider: 'hypergryph', serverId: '1', roleId: uid.split(':')[1], hgUid: '123456789',
});

function history(uid: string, chars: number, weapons: number): { chars: GachaRecord[]; weapons: WeaponRecord[] } {
  const t0 = 1_690_000_000_000;
  return {
    chars: Array.from({ length: chars }, (_, i) => ({
      uid, recordUid: `${uid}_char_${i + 1}`, fetchedAt: 1_700_000_100_000, category: 'character', poolId: ['special_1_0_1', 'standard', 'beginner'][i % 3],
      poolName: ['限定寻访 · 熔火之约', '常驻寻访', '新手寻访'][i % 3], charId: `chr_${String(i % 97).padStart(4, '0')}_name`, charName: `干员${i % 97}`,
      rarity: 3 + (i % 4), isNew: i % 13 === 0, isFree: i % 50 === 0, gachaTs: String(t0 + i * 60_000), seqId: String(i + 1),
    })),
    weapons: Array.from({ length: weapons }, (_, i) => ({
      uid, recordUid: `${uid}_weapon_${i + 1}`, fetchedAt: 1_700_000_100_000, category: 'weapon', poolId: 'weponbox_1_0_1', poolName: '武库申领',
      weaponId: `wpn_${String(i % 41).padStart(4, '0')}`, weaponName: `武器${i % 41}`, weaponType: ['sword', 'claymore', 'lance'][i % 3],
      rarity: 4 + (i % 3), isNew: i % 11 === 0, gachaTs: String(t0 + i * 90_000), seqId: String(i + 1),
    })),
  };
}

const CSV_HEADER = 'recordUid,uid,category,poolId,poolName,itemId,itemName,itemType,rarity,isNew,isFree,gachaTs,seqId,fetchedAt';
function csvText({ chars, weapons }: ReturnType<typeof history>): string {
  const lines = [CSV_HEADER];
  for (const r of chars) lines.push([r.recordUid, r.uid, 'character', r.poolId, r.poolName, r.charId, r.charName, '', r.rarity, r.isNew ? 1 : 0, r.isFree ? 1 : 0, r.gachaTs, r.seqId, r.fetchedAt].join(','));
  for (const r of weapons) lines.push([r.recordUid, r.uid, 'weapon', r.poolId, r.poolName, r.weaponId, r.weaponName, r.weaponType, r.rarity, r.isNew ? 1 : 0, 0, r.gachaTs, r.seqId, r.fetchedAt].join(','));
  return '\uFEFF' + lines.join('\n');
}

interface Case {
  name: string;
  kind: 'JSON' | 'CSV';
  file: string;
  rows: number;
  accounts: GameAccount[];
  data: ReturnType<typeof history>;
}

let display: Display;
const cases: Case[] = [];
const lines: string[] = [];
const load = () => loadavg().map((n) => n.toFixed(2)).join(' ');

beforeAll(async () => {
  display = await Display.start();
  const json = history('1:777', 90_000, 10_000);
  const jsonFile = path.join(scratch, 'backup.vaskmoorgacha.json');
  writeFileSync(jsonFile, JSON.stringify({ schemaVersion: 2, exportedAt: 1_700_000_200_000, accounts: [account('1:777')], records: json.chars, weaponRecords: json.weapons }, null, 2));
  cases.push({ name: 'JSON backup', kind: 'JSON', file: jsonFile, rows: 100_000, accounts: [account('1:777')], data: json });
  const csv = history('1:888', 115_000, 12_468);
  const csvFile = path.join(scratch, 'records.csv');
  writeFileSync(csvFile, csvText(csv));
  cases.push({ name: 'CSV table', kind: 'CSV', file: csvFile, rows: 127_468, accounts: [], data: csv });
  lines.push(`file-import: through the settings page of the running program, ${RUNS} runs per file, a fresh program each`);
  lines.push(`  load average at the start: ${load()}`);
});

afterAll(async () => {
  await cleanUpLaunches();
  await display?.stop();
  removeTree(scratch);
});

// Notes, inside the page, when the picked file starts to be read and when the success banner shows.
async function armTimer(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as { importStart?: number; importEnd?: number };
    delete w.importStart;
    delete w.importEnd;
    const read = FileReader.prototype.readAsText;
    FileReader.prototype.readAsText = function (this: FileReader, ...args: Parameters<typeof read>) {
      w.importStart ??= performance.now();
      return read.apply(this, args);
    };
    new MutationObserver((_, observer) => {
      const banner = document.querySelector('.vk-settings-banner');
      if (w.importStart !== undefined && banner?.textContent?.includes('导入')) {
        w.importEnd = performance.now();
        observer.disconnect();
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}

async function importOnce(c: Case): Promise<{ ms: number; banner: string; stored: number; db: string }> {
  const app: AppProcess = await launch(display, { protocolTimeoutMs: 15 * 60_000 });
  try {
    const page = await goTo(app, '/settings');
    await armTimer(page);
    await (await button(page, `导入 ${c.kind}`)).click();
    await answerFileDialog(display, c.file);
    const ms = await waitFor(
      'the banner',
      () => page.evaluate(() => {
        const w = window as unknown as { importStart?: number; importEnd?: number };
        return w.importEnd === undefined ? undefined : w.importEnd - w.importStart!;
      }),
      600_000,
      50,
    );
    const banner = await page.$eval('.vk-settings-banner', (el) => el.textContent ?? '');
    // Its database is read here and its schema copied later.
    await app.stop({ keep: true });
    const stored = Number(sqlite3(app.dbFile, 'SELECT (SELECT count(*) FROM gacha_records) + (SELECT count(*) FROM weapon_records)'));
    return { ms, banner, stored, db: app.dbFile };
  } finally {
    await app.stop();
  }
}

// The same rows by the SQLite library alone, into a fresh file with the store's schema.
function native(c: Case, schemaFrom: string): { ms: number; inserted: number } {
  const schema = sqlite3(schemaFrom, "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid").split('\n').filter(Boolean);
  const insert = (table: string, columns: string[]) =>
    `INSERT OR IGNORE INTO ${table} (${columns.join(', ')}) VALUES (${columns.map((_, i) => `$${i + 1}`).join(', ')})`;
  const encode = (values: unknown[]) => values.map((v) => (typeof v === 'number' ? `i${v}` : `t${String(v)}`)).join('\t');
  const tables: [string, object[]][] = [
    ['accounts', c.accounts.map(accountToRow)],
    ['gacha_records', c.data.chars.map(gachaRecordToRow)],
    ['weapon_records', c.data.weapons.map(weaponRecordToRow)],
  ];
  const statements = tables.map(([table, rows]) => insert(table, Object.keys(rows[0] ?? { uid: '' })));
  const rowLines = tables.flatMap(([, rows], k) => rows.map((row) => `${k}\t${encode(Object.values(row).map((v) => (v === null ? '' : v)))}`));
  const workload = path.join(scratch, `workload-${c.kind}.txt`);
  writeFileSync(workload, [String(schema.length), ...schema, String(statements.length), ...statements, ...rowLines].join('\n'));
  const file = path.join(scratch, `native-${c.kind}-${Date.now()}.db`);
  return JSON.parse(execFileSync(NATIVE, [file, workload], { encoding: 'utf8' }));
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

it('imports of large files through the settings page vs the SQLite library in one transaction', async () => {
  for (const c of cases) {
    const runs: number[] = [];
    let lastDb = '';
    for (let i = 0; i < RUNS; i++) {
      const run = await importOnce(c);
      expect(run.banner).toContain('导入成功');
      expect(run.stored).toBe(c.rows);
      runs.push(run.ms);
      lastDb = run.db;
    }
    const nat = native(c, lastDb);
    expect(nat.inserted).toBe(c.rows + c.accounts.length);
    const page = median(runs);
    const mb = (statSync(c.file).size / 1e6).toFixed(1);
    lines.push(
      `  ${`${c.name}, ${c.rows} records, ${mb} MB`.padEnd(40)}: median ${page.toFixed(0).padStart(6)} ms (runs ${runs.map((r) => r.toFixed(0)).join(', ')} ms)` +
        `  native ${nat.ms.toFixed(0)} ms  ratio ${(page / nat.ms).toFixed(1)} × native  goal ≤ ${GOAL_MS} ms: ${page <= GOAL_MS ? 'met' : 'missed'}`,
    );
  }
  lines.push(`  load average at the end: ${load()}`);
  console.log(lines.join('\n'));
});
