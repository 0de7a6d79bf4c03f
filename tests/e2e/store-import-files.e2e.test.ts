// Bad and awkward files through the settings page's import buttons: wrong types, missing fields,
// CRLF lines, a line-broken cell, byte-order marks, and a table of 100,000 refused rows. Each time
// the banner says what was stored and what was refused, and the database file holds exactly the
// valid entries.
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Display, launch, waitFor, type AppProcess } from './lib/harness';
import { answerFileDialog, button, execute, goTo, openDatabase, seedAccount, waitForText } from './lib/pages';
import { importAgain, photographSettings } from './lib/screenshots';
import { sqlite3 } from './lib/store';

const UID = '1:777';
const BANNER = '.vk-settings-banner';
const WARNING = '[data-testid="import-warning"]';
const HEADER = 'recordUid,uid,category,poolId,poolName,itemId,itemName,itemType,rarity,isNew,isFree,gachaTs,seqId,fetchedAt';

let display: Display;
let app: AppProcess;
let db: string;
let page: Page;

const pull = (seq: number, extra: Record<string, unknown> = {}) => ({
  uid: UID, recordUid: `${UID}_char_${seq}`, seqId: String(seq), poolId: 'special_1_0_1', poolName: '限定寻访', charId: `c${seq}`,
  charName: `角色${seq}`, rarity: 5, isNew: false, isFree: false, gachaTs: String(1_700_000_000_000 + seq), fetchedAt: 1_700_000_100_000, ...extra,
});
const backup = (records: object[], accounts: object[] = []) => JSON.stringify({ schemaVersion: 2, exportedAt: 0, accounts, records, weaponRecords: [] });
const csvLine = (seq: number, cells: Partial<Record<'rarity' | 'gachaTs' | 'poolName', string>> = {}) =>
  `${UID}_char_${seq},${UID},character,special_1_0_1,${cells.poolName ?? '限定寻访'},c${seq},角色${seq},,${cells.rarity ?? '5'},0,0,${cells.gachaTs ?? 1_700_000_000_000 + seq},${seq},1700000100000`;

/** The record uids stored, read past the program. */
const storedUids = () => sqlite3(app.dbFile, 'SELECT record_uid FROM gacha_records ORDER BY record_uid').split('\n').filter(Boolean);

async function importFile(kind: 'JSON' | 'CSV', name: string, content: string | Buffer): Promise<{ banner: string; warning: string | null; kind: string }> {
  const file = path.join(app.home, name);
  writeFileSync(file, content);
  page = await goTo(app, '/settings');
  await (await button(page, `导入 ${kind}`)).click();
  await answerFileDialog(display, file);
  const banner = await waitForText(page, BANNER, '导入');
  return {
    banner,
    warning: await page.$eval(WARNING, (el) => el.textContent).catch(() => null),
    kind: await page.$eval(BANNER, (el) => (el as HTMLElement).dataset.kind ?? ''),
  };
}

beforeAll(async () => {
  display = await Display.start();
  app = await launch(display);
  page = await app.page('main');
  await page.waitForSelector('aside.vk-sidebar');
  db = await openDatabase(app);
  await seedAccount(app, db, { uid: UID, nickName: '旅人', channelName: '官服' });
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
});

describe('a JSON backup', () => {
  it('with wrong types and missing fields: the valid entries are stored, the others named, nothing half-written', async () => {
    await execute(app, db, 'DELETE FROM gacha_records');
    const records = [
      pull(1),
      pull(2, { poolName: { evil: 1 } }),
      pull(3, { rarity: 'abc' }),
      pull(4, { rarity: 1e308 }),
      pull(5, { fetchedAt: 'soon' }),
      pull(6, { gachaTs: true }),
      pull(7, { charName: undefined }),
      pull(8),
    ];
    const result = await importFile('JSON', 'typed.vaskmoorgacha.json', backup(records, [{ uid: '2:1', channelName: '新', roles: [], addedAt: 'today' }]));
    expect(result.kind).toBe('success');
    expect(result.banner).toContain('导入成功：0 个账号，2 条新记录');
    expect(result.warning).toBe(
      '7 条未导入：第 1 个账号的 addedAt 类型错误；第 2 条角色记录的 poolName 类型错误；第 3 条角色记录的 rarity 类型错误；' +
        '第 4 条角色记录的 rarity 类型错误；第 5 条角色记录的 fetchedAt 类型错误；……另有 2 条',
    );
    expect(storedUids()).toEqual([`${UID}_char_1`, `${UID}_char_8`]);
    expect(sqlite3(app.dbFile, "SELECT count(*) FROM accounts WHERE uid = '2:1'")).toBe('0');
    expect(sqlite3(app.dbFile, 'SELECT DISTINCT typeof(rarity) || typeof(fetched_at) FROM gacha_records')).toBe('integerinteger');
  });

  it('from another tool, numbers written as text: stored as the columns take them; the known account counted', async () => {
    await execute(app, db, 'DELETE FROM gacha_records');
    const records = [1, 2, 3].map((seq) => pull(seq, { rarity: '6', seqId: seq, fetchedAt: '1700000100000', isNew: 1 }));
    const known = { uid: UID, channelName: '官服', roles: [], addedAt: '1716000000000' };
    const result = await importFile('JSON', 'other-tool.json', backup(records, [known]));
    expect(result).toMatchObject({ kind: 'success', warning: null });
    expect(result.banner).toContain('导入成功：1 个账号，3 条新记录');
    expect(storedUids()).toEqual([1, 2, 3].map((s) => `${UID}_char_${s}`));
    expect(sqlite3(app.dbFile, "SELECT DISTINCT typeof(rarity) || ' ' || rarity || ' ' || typeof(seq_id) || ' ' || typeof(fetched_at) || ' ' || is_new FROM gacha_records")).toBe('integer 6 text integer 1');
  });

  it('of which nothing can be stored: the error banner, with what was refused and why', async () => {
    await execute(app, db, 'DELETE FROM gacha_records');
    const records = [pull(1, { rarity: '6.5' }), pull(2, { rarity: 'six' }), pull(3, { charName: { n: 1 } })];
    const result = await importFile('JSON', 'refused.json', backup(records));
    expect(result.kind).toBe('error');
    expect(result.banner).toContain('导入失败，请检查文件格式');
    expect(result.warning).toBe('3 条未导入：第 1 条角色记录的 rarity 类型错误；第 2 条角色记录的 rarity 类型错误；第 3 条角色记录的 charName 类型错误');
    expect(storedUids()).toEqual([]);
  });

  it('with a byte-order mark: read as any other', async () => {
    await execute(app, db, 'DELETE FROM gacha_records');
    const result = await importFile('JSON', 'bom.vaskmoorgacha.json', Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(backup([pull(1), pull(2)]))]));
    expect(result).toMatchObject({ kind: 'success', warning: null });
    expect(result.banner).toContain('导入成功：0 个账号，2 条新记录');
    expect(storedUids()).toEqual([`${UID}_char_1`, `${UID}_char_2`]);
  });
});

describe('a CSV table', () => {
  it('with CRLF lines and a byte-order mark: every line read', async () => {
    await execute(app, db, 'DELETE FROM gacha_records');
    const text = '\uFEFF' + [HEADER, csvLine(1), csvLine(2), csvLine(3)].join('\r\n') + '\r\n';
    const result = await importFile('CSV', 'crlf.csv', text);
    expect(result).toMatchObject({ kind: 'success', warning: null });
    expect(result.banner).toContain('CSV 导入成功：3 条干员记录，0 条武器记录');
    expect(storedUids()).toEqual([1, 2, 3].map((s) => `${UID}_char_${s}`));
  });

  it('with a line-broken cell and cells of the wrong type: those lines refused and named, the others stored', async () => {
    await execute(app, db, 'DELETE FROM gacha_records');
    const text = [HEADER, csvLine(1), csvLine(2, { poolName: '"限定\n寻访"' }), csvLine(3, { rarity: 'abc' }), csvLine(4, { gachaTs: 'soon' }), csvLine(5)].join('\n');
    const result = await importFile('CSV', 'broken.csv', text);
    expect(result.kind).toBe('success');
    expect(result.banner).toContain('CSV 导入成功：2 条干员记录，0 条武器记录');
    expect(result.warning).toBe('4 条未导入：第 3 行列数不足；第 4 行列数不足；第 5 行的 rarity 类型错误；第 6 行的 gachaTs 类型错误');
    expect(storedUids()).toEqual([`${UID}_char_1`, `${UID}_char_5`]);
  });

  it('of 100,000 refused rows: an error, counted with five reasons, nothing stored, and the page answers at once', async () => {
    await execute(app, db, 'DELETE FROM gacha_records');
    const lines = [HEADER];
    for (let i = 1; i <= 100_000; i++) lines.push(csvLine(i, { rarity: 'x' }));
    const result = await importFile('CSV', 'refused.csv', lines.join('\n'));
    expect(result.kind).toBe('error');
    expect(result.banner).toContain('导入失败，请检查文件格式');
    expect(result.warning).toMatch(/^100000 条未导入：第 2 行的 rarity 类型错误；(第 \d 行的 rarity 类型错误；){4}……另有 99995 条$/);
    expect(result.banner.length).toBeLessThan(400);
    expect(storedUids()).toEqual([]);
    await photographSettings(page, 'import-refused', importAgain(display, 'CSV', path.join(app.home, 'refused.csv')));
    // The page still takes input: the banner goes at a click.
    await page.click('.vk-settings-banner__dismiss');
    await waitFor('the banner to go', async () => (await page.$(BANNER)) === null);
  });
});
