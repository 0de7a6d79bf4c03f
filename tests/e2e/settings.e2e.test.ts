import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Display, launch, waitFor, type AppProcess } from './lib/harness';
import { answerFileDialog, button, chooseLanguage, execute, goTo, openDatabase, seedHistory, select, textOf, waitForText } from './lib/pages';

let display: Display;
let app: AppProcess;
let db: string;

const UID = '1:777';
const BANNER = '.vk-settings-banner';
const utcDate = () => new Date().toISOString().slice(0, 10);
const count = async (table: string) => Number((await select(app, db, `SELECT count(*) AS n FROM ${table}`))[0].n);

beforeAll(async () => {
  display = await Display.start();
  app = await launch(display);
  await (await app.page('main')).waitForSelector('aside.vk-sidebar');
  db = await openDatabase(app);
  const t0 = Date.UTC(2024, 4, 1, 8, 0, 0);
  await seedHistory(
    app,
    db,
    { uid: UID, nickName: 'Ash', channelName: '官服' },
    [
      { seq: 1, poolId: 'standard', poolName: '常驻, 寻访', name: '角色一', rarity: 6, at: t0 },
      { seq: 2, poolId: 'special_1_0_1', poolName: '限定 "春"', name: '角色二', rarity: 5, at: t0 + 60_000, isNew: true },
      { seq: 3, poolId: 'special_1_0_1', poolName: '限定 "春"', name: '角色三', rarity: 4, at: t0 + 120_000 },
    ],
    [{ seq: 1, poolId: 'weponbox_1_0_1', poolName: '武库', name: '武器一', rarity: 6, at: t0 + 180_000 }],
  );
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
});

async function settingsPage() {
  const page = await goTo(app, '/settings');
  await waitFor('the totals', () =>
    page.evaluate(() => Array.from(document.querySelectorAll('.vk-settings-tile__value'), (n) => n.textContent).join(',') === '1,3,1'),
  );
  return page;
}

describe('export to a chosen file', () => {
  it('saves the JSON backup under the proposed name in Downloads and the CSV where the user typed', async () => {
    const page = await settingsPage();
    const before = utcDate();
    await (await button(page, '导出 JSON')).click();
    await answerFileDialog(display, 'accept-default');
    const shown = await waitForText(page, BANNER, '数据导出成功');
    const jsonFile = [before, utcDate()]
      .map((d) => path.join(app.home, 'Downloads', `vaskmoor-gacha-${d}.vaskmoorgacha.json`))
      .find((f) => existsSync(f))!;
    expect(jsonFile).toBeDefined();
    expect(shown).toContain(jsonFile);
    const text = readFileSync(jsonFile, 'utf8');
    const data = JSON.parse(text);
    expect(text).toBe(JSON.stringify(data, null, 2));
    expect(data.schemaVersion).toBe(2);
    expect(data.accounts).toMatchObject([{ uid: UID, channelName: '官服', serverId: '1', roleId: '777', provider: 'hypergryph' }]);
    expect(data.records.map((r: { seqId: string }) => r.seqId)).toEqual(['3', '2', '1']);
    expect(data.weaponRecords).toMatchObject([{ weaponName: '武器一', gachaTs: String(Date.UTC(2024, 4, 1, 8, 3)) }]);

    // The folder button hands the written file to the file manager.
    await (await button(page, '打开文件夹')).click();
    await waitFor('the folder at the file manager', () => app.openedUrls().includes(`file://${path.join(app.home, 'Downloads')}`));

    const desktop = path.join(app.home, 'Desktop');
    mkdirSync(desktop, { recursive: true });
    const csvFile = path.join(desktop, 'records.csv');
    await (await button(page, '导出 CSV')).click();
    await answerFileDialog(display, csvFile);
    expect(await waitForText(page, BANNER, 'CSV 导出成功')).toContain(csvFile);
    const csv = readFileSync(csvFile);
    expect(csv.subarray(0, 3)).toEqual(Buffer.from([0xef, 0xbb, 0xbf]));
    const lines = csv.toString('utf8').slice(1).split('\n');
    expect(lines[0]).toBe('recordUid,uid,category,poolId,poolName,itemId,itemName,itemType,rarity,isNew,isFree,gachaTs,seqId,fetchedAt');
    expect(lines.slice(1).map((l) => l.split(',')[0])).toEqual([`${UID}_weapon_1`, `${UID}_char_3`, `${UID}_char_2`, `${UID}_char_1`]);
    expect(lines[4]).toContain('"常驻, 寻访"');
    expect(lines[3]).toContain('"限定 ""春"""');
  });

  it('writes nothing and keeps the last banner when the dialog is cancelled', async () => {
    const page = await settingsPage();
    await (await button(page, '导出 CSV')).click();
    await answerFileDialog(display, 'accept-default');
    const banner = await waitForText(page, BANNER, 'CSV 导出成功');
    await (await button(page, '导出 JSON')).click();
    await answerFileDialog(display, null);
    // Both export buttons are usable again and the earlier result stands.
    await button(page, '导出 JSON');
    await button(page, '导出 CSV');
    expect(await page.$eval(BANNER, (el) => el.textContent)).toBe(banner);
    // The file made while the dialog was open is not kept where the program stages its files.
    const staging = path.join(app.home, '.cache', 'com.quillamar.dev', 'downloads');
    await waitFor('the staged file to go', () => (readdirSync(staging).length === 0 ? true : undefined));
  });
});

describe('import of a picked file', () => {
  it('merges a JSON backup and a CSV table picked in the file chooser', async () => {
    const page = await settingsPage();
    const backup = JSON.parse(readFileSync(path.join(app.home, 'Downloads', `vaskmoor-gacha-${utcDate()}.vaskmoorgacha.json`), 'utf8'));
    const csvFile = path.join(app.home, 'Desktop', 'records.csv');
    await execute(app, db, 'DELETE FROM gacha_records WHERE seq_id != $1', ['1']);
    await execute(app, db, 'DELETE FROM weapon_records');
    await execute(app, db, 'DELETE FROM accounts');

    const jsonFile = path.join(app.home, 'backup.vaskmoorgacha.json');
    writeFileSync(jsonFile, JSON.stringify(backup, null, 2));
    await (await button(page, '导入 JSON')).click();
    await answerFileDialog(display, jsonFile);
    await waitForText(page, BANNER, '导入成功：1 个账号，3 条新记录');
    expect([await count('accounts'), await count('gacha_records'), await count('weapon_records')]).toEqual([1, 3, 1]);
    await waitFor('the totals', () =>
      page.evaluate(() => Array.from(document.querySelectorAll('.vk-settings-tile__value'), (n) => n.textContent).join(',') === '1,3,1'),
    );

    await execute(app, db, 'DELETE FROM gacha_records WHERE seq_id = $1', ['2']);
    await execute(app, db, 'DELETE FROM weapon_records');
    await (await button(page, '导入 CSV')).click();
    await answerFileDialog(display, csvFile);
    await waitForText(page, BANNER, 'CSV 导入成功：1 条干员记录，1 条武器记录');
    const rows = await select(app, db, 'SELECT pool_name, is_new FROM gacha_records WHERE seq_id = $1', ['2']);
    expect(rows).toEqual([{ pool_name: '限定 "春"', is_new: 1 }]);

    // The format follows the button: the JSON file through the CSV button is not a table. Pressed
    // with the page scrolled so far that the banner's place is out of view, the result comes into view.
    const bannerInView = () =>
      page.$eval(BANNER, (banner) => {
        const area = document.querySelector('.vk-page-area')!.getBoundingClientRect();
        const box = banner.getBoundingClientRect();
        return box.top >= area.top - 1 && box.bottom <= area.bottom + 1;
      });
    await page.evaluate(() => {
      const csv = Array.from(document.querySelectorAll('button')).find((b) => b.textContent?.trim() === '导入 CSV')!;
      csv.scrollIntoView({ block: 'start' });
    });
    expect(await bannerInView()).toBe(false);
    await page.evaluate(() => Array.from(document.querySelectorAll('button')).find((b) => b.textContent?.trim() === '导入 CSV')!.click());
    await answerFileDialog(display, jsonFile);
    await waitForText(page, BANNER, '无法识别的 CSV 格式，请使用本软件导出的 CSV 文件');
    await waitFor('the banner in view', bannerInView);
  });
});

describe('language', () => {
  it('keeps a result banner, its warning line too, in the language it was formed in until a new result comes', async () => {
    const page = await settingsPage();
    const stored = await count('gacha_records');
    const file = path.join(app.home, 'refused.vaskmoorgacha.json');
    writeFileSync(file, JSON.stringify({ schemaVersion: 2, exportedAt: 0, accounts: [], records: [{ recordUid: 'r1', uid: UID, seqId: '9' }] }));
    const importRefused = async (label: string) => {
      await (await button(page, label)).click();
      await answerFileDialog(display, file);
    };
    const banner = async () => [await textOf(page, `${BANNER} .vk-settings-banner__text`), await textOf(page, '[data-testid="import-warning"]')];

    await importRefused('导入 JSON');
    await waitForText(page, '[data-testid="import-warning"]', '1 条未导入');
    const formed = await banner();
    expect(formed).toEqual(['导入失败，请检查文件格式', expect.stringMatching(/^1 条未导入：第 1 条角色记录缺少 \w+/)]);
    // Switched on the page itself, which stays mounted with its banner.
    await page.click('button.vk-lang-trigger');
    await (await button(page, '\u{1F1FA}\u{1F1F8}English')).click();
    await waitForText(page, 'body', 'Data Management');
    expect(await banner()).toEqual(formed);
    // The banner's button follows the window like every control.
    await button(page, 'Dismiss');

    await importRefused('Import JSON');
    await waitForText(page, '[data-testid="import-warning"]', '1 not imported');
    expect(await banner()).toEqual(['Import failed. Please check the file format.', expect.stringMatching(/^1 not imported: character record 1: \w+ is missing/)]);
    expect(await count('gacha_records')).toBe(stored);
    await chooseLanguage(app, '简体中文');
  });

  it('switches every text of the window at once, and the next start is Chinese again', async () => {
    const page = await settingsPage();
    const trigger = await page.waitForSelector('button.vk-lang-trigger');
    await trigger!.click();
    await (await button(page, '\u{1F1FA}\u{1F1F8}English')).click();
    await waitForText(page, 'body', 'Data Management');
    const body = await page.$eval('body', (el) => el.textContent ?? '');
    expect(body).not.toContain('数据管理');
    expect(await page.$eval('button.vk-lang-trigger', (el) => el.getAttribute('aria-expanded'))).toBe('false');
    expect(await page.$eval('aside.vk-sidebar', (el) => el.textContent)).not.toMatch(/设置|关于/);

    // The process ends 100 ms after the command, possibly before its answer arrives.
    page.evaluate(() => window.__QLMR_HOST__!.invoke('quit_app')).catch(() => {});
    expect((await app.exited).code).toBe(0);
    app = await launch(display, { dir: app.dir, home: app.home });
    const again = await goTo(app, '/settings');
    await waitForText(again, 'body', '数据管理');
    expect(await again.$eval('button.vk-lang-trigger', (el) => el.textContent)).toBe('\u{1F1E8}\u{1F1F3}简体中文');
  });
});
