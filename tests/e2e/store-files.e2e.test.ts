// The settings page's JSON and CSV files of a fixed data set, in the running program: what its
// export buttons write through the save dialog, and what importing those files through its file
// chooser stores.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { accountToRow } from '../../web/store/accounts';
import { gachaRecordToRow, weaponRecordToRow } from '../../web/store/records';
import { EXPORTED_AT, goldenAccounts, goldenCharRecords, goldenWeaponRecords } from '../../web/store/testing/goldenData';
import { Display, ROOT, launch, waitFor, type AppProcess } from './lib/harness';
import { answerFileDialog, button, execute, openDatabase, select, waitForText } from './lib/pages';

const GOLDEN = path.join(ROOT, 'web/store/__golden__');
const BANNER = '.vk-settings-banner';

let display: Display;
let app: AppProcess;
let db: string;
let settings: Page;

/** Stores rows as they are, the way the store's own statements would. */
async function insertRows(table: string, rows: object[]) {
  for (const row of rows) {
    const names = Object.keys(row);
    await execute(app, db, `INSERT INTO ${table} (${names.join(', ')}) VALUES (${names.map((_, i) => `$${i + 1}`).join(', ')})`, Object.values(row));
  }
}

/** Every stored row of the three tables. */
const storedRows = async () =>
  Promise.all(['accounts ORDER BY uid', 'gacha_records ORDER BY record_uid', 'weapon_records ORDER BY record_uid'].map((t) => select(app, db, `SELECT * FROM ${t}`)));

const tiles = () => settings.$$eval('.vk-settings-tile__value', (ns) => ns.map((n) => n.textContent).join(','));

beforeAll(async () => {
  display = await Display.start();
  app = await launch(display);
  const main = await app.page('main');
  await main.waitForSelector('aside.vk-sidebar');
  db = await openDatabase(app);
  await insertRows('accounts', goldenAccounts.map(accountToRow));
  await insertRows('gacha_records', goldenCharRecords.map(gachaRecordToRow));
  await insertRows('weapon_records', goldenWeaponRecords.map(weaponRecordToRow));
  // To the settings page the way a user goes there; it reads the data when it is shown.
  await main.click('aside.vk-sidebar a[href="/settings"]');
  settings = main;
  await waitFor('the totals of the data set', async () => (await tiles().catch(() => '')) === '3,5,3');
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
});

describe('exports of the fixed data set', () => {
  const jsonFile = () => path.join(app.home, 'Documents', 'backup.vaskmoorgacha.json');
  const csvFile = () => path.join(app.home, 'Documents', 'records.csv');

  it('write the golden JSON and CSV files byte for byte to the files chosen in the save dialog', async () => {
    const before = Date.now();
    await (await button(settings, '导出 JSON')).click();
    await answerFileDialog(display, jsonFile());
    expect(await waitForText(settings, BANNER, '数据导出成功')).toContain(jsonFile());
    const after = Date.now();
    const json = readFileSync(jsonFile(), 'utf8');
    // The export time is the one value that differs from the golden file.
    const exportedAt = JSON.parse(json).exportedAt as number;
    expect(exportedAt).toBeGreaterThanOrEqual(before);
    expect(exportedAt).toBeLessThanOrEqual(after);
    const pinned = json.replace(`"exportedAt": ${exportedAt},`, `"exportedAt": ${EXPORTED_AT},`);
    expect(Buffer.from(pinned, 'utf8').equals(readFileSync(path.join(GOLDEN, 'export.vaskmoorgacha.json')))).toBe(true);

    await (await button(settings, '导出 CSV')).click();
    await answerFileDialog(display, csvFile());
    expect(await waitForText(settings, BANNER, 'CSV 导出成功')).toContain(csvFile());
    expect(readFileSync(csvFile()).equals(readFileSync(path.join(GOLDEN, 'export.csv')))).toBe(true);
  });

  it('re-imported through the file chooser, store nothing new', async () => {
    const before = await storedRows();
    await (await button(settings, '导入 JSON')).click();
    await answerFileDialog(display, jsonFile());
    // The file's accounts, known or not.
    await waitForText(settings, BANNER, '导入成功：3 个账号，0 条新记录');

    await (await button(settings, '导入 CSV')).click();
    await answerFileDialog(display, csvFile());
    await waitForText(settings, BANNER, 'CSV 导入成功：0 条干员记录，0 条武器记录');
    expect(await storedRows()).toEqual(before);
    expect(await tiles()).toBe('3,5,3');

    // With rows missing, the same files bring back exactly those rows.
    await execute(app, db, 'DELETE FROM accounts WHERE uid = $1', ['gryphline@2:678']);
    await execute(app, db, 'DELETE FROM gacha_records WHERE record_uid = $1', ['1:777_char_99']);
    await execute(app, db, 'DELETE FROM weapon_records WHERE record_uid = $1', ['555_weapon_1']);
    await (await button(settings, '导入 JSON')).click();
    await answerFileDialog(display, jsonFile());
    await waitForText(settings, BANNER, '导入成功：3 个账号，2 条新记录');
    expect(await storedRows()).toEqual(before);
    await execute(app, db, 'DELETE FROM gacha_records WHERE record_uid = $1', ['1:777_char_99']);
    await (await button(settings, '导入 CSV')).click();
    await answerFileDialog(display, csvFile());
    await waitForText(settings, BANNER, 'CSV 导入成功：1 条干员记录，0 条武器记录');
    expect(await storedRows()).toEqual(before);
  });
});
