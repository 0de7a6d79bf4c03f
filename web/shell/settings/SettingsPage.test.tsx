import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { FORCE_FULL_DOWNLOAD_KEY } from '../../cloud';
import { saveAccount } from '../../store/accounts';
import { getDb } from '../../store/db';
import { notifyStorageChange } from '../../store/events';
import { exportAllRecordsToCSV } from '../../store/exportImport';
import { getGachaRecords, getWeaponRecords, saveGachaRecords, saveWeaponRecords } from '../../store/records';
import { playStagedFiles } from '../../store/testing/blobs';
import { charRecord, weaponRecord } from '../../store/testing/fixtures';
import { installSqlHost, type SqlHost } from '../../store/testing/sqlHost';
import type { GachaRecord, GameAccount, WeaponRecord } from '../../store/types';
import { i18n, initI18n } from '../i18n';
import { SettingsPage } from './SettingsPage';

let sql: SqlHost;
let chooser: HTMLInputElement | null;
let files: ReturnType<typeof playStagedFiles>;
// The files written, with their text.
const written = () => files.written.map(({ path, bytes }) => ({ path, contents: bytes.toString('utf8') }));

beforeAll(async () => {
  initI18n();
  sql = installSqlHost();
  await getDb();
});
afterAll(() => sql.uninstall());

beforeEach(() => {
  sql.db.exec('DELETE FROM accounts; DELETE FROM gacha_records; DELETE FROM weapon_records');
  // Emptied behind the store's back: the window's kept records are told.
  notifyStorageChange({ reason: 'manualRefresh' });
  sql.fault = null;
  sql.host.calls.length = 0;
  localStorage.clear();
  chooser = null;
  // The page stages the file in the host as it is made, then has it written.
  files = playStagedFiles(sql.host);
  sql.host.handle('plugin:opener|reveal_item_in_dir', () => null);
  // The file chooser is opened by clicking a detached file input; the test picks for the user.
  vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(function (this: HTMLInputElement) {
    chooser = this;
  });
});
afterEach(async () => {
  cleanup();
  vi.useRealTimers();
  await act(() => i18n.changeLanguage('zh-CN'));
});

const account = (uid: string, nickName?: string): GameAccount => ({
  uid,
  provider: 'hypergryph',
  channelName: `ch ${uid}`,
  roles: nickName ? [{ serverId: '1', roleId: uid.split(':')[1], nickName }] : [],
  addedAt: 1,
});
const chars = (uid: string, n: number): GachaRecord[] =>
  Array.from({ length: n }, (_, i) => ({ ...charRecord, uid, seqId: String(i + 1), recordUid: `${uid}_char_${i + 1}` }));
const weapons = (uid: string, n: number): WeaponRecord[] =>
  Array.from({ length: n }, (_, i) => ({ ...weaponRecord, uid, seqId: String(i + 1), recordUid: `${uid}_weapon_${i + 1}` }));

const saveAnswers = (answer: string | null) => sql.host.handle('plugin:dialog|save', () => answer);
const saveCalls = () => sql.host.calls.filter((c) => c.cmd === 'plugin:dialog|save').map((c) => c.args.options);
const button = (name: string) => screen.getByRole('button', { name });
const banner = () => document.querySelector<HTMLElement>('.vk-settings-banner');
const tile = (label: string) => screen.getByText(label).previousElementSibling!.textContent;

async function renderPage() {
  render(<SettingsPage />);
  // The totals and the accounts have loaded.
  await waitFor(() => expect(sql.host.calls.filter((c) => c.cmd === 'plugin:sql|select').length).toBeGreaterThanOrEqual(3));
  await act(async () => {});
}

async function pick(name: string, text: string, accept: string) {
  expect(chooser?.accept).toBe(accept);
  Object.defineProperty(chooser, 'files', { value: [new File([text], name)] });
  fireEvent.change(chooser!);
  await waitFor(() => expect(banner()).not.toBeNull());
}

describe('export', () => {
  it('proposes the UTC date, writes indented JSON to the chosen file and offers its folder', async () => {
    await saveAccount(account('1:777', 'Ash'));
    await saveGachaRecords(chars('1:777', 2));
    // 07:30 in UTC+8 on 2 May is still 1 May in UTC.
    const zone = process.env.TZ;
    process.env.TZ = 'Asia/Shanghai';
    onTestFinished(() => {
      if (zone === undefined) delete process.env.TZ;
      else process.env.TZ = zone;
    });
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2024-05-01T23:30:00Z'));
    expect(new Date().getDate()).toBe(2);
    saveAnswers('/home/u/Desktop/backup.json');
    await renderPage();
    fireEvent.click(button('导出 JSON'));
    await waitFor(() => expect(banner()?.textContent).toContain('数据导出成功'));

    expect(saveCalls()).toEqual([
      { defaultPath: 'vaskmoor-gacha-2024-05-01.vaskmoorgacha.json', filters: [{ name: 'JSON', extensions: ['json', 'vaskmoorgacha.json'] }] },
    ]);
    expect(written()).toHaveLength(1);
    expect(written()[0].path).toBe('/home/u/Desktop/backup.json');
    const data = JSON.parse(written()[0].contents);
    expect(written()[0].contents).toBe(JSON.stringify(data, null, 2));
    expect(data).toMatchObject({ schemaVersion: 2, accounts: [{ uid: '1:777' }], weaponRecords: [] });
    expect(data.records).toHaveLength(2);
    expect(screen.getByTitle('/home/u/Desktop/backup.json').textContent).toBe('/home/u/Desktop/backup.json');

    fireEvent.click(button('打开文件夹'));
    expect(sql.host.calls.at(-1)).toEqual({ cmd: 'plugin:opener|reveal_item_in_dir', args: { paths: ['/home/u/Desktop/backup.json'] } });
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    sql.host.handle('plugin:opener|reveal_item_in_dir', () => {
      throw 'path does not exist: /home/u/Desktop/backup.json';
    });
    fireEvent.click(button('打开文件夹'));
    await waitFor(() => expect(logged).toHaveBeenCalledWith('打开文件夹失败:', 'path does not exist: /home/u/Desktop/backup.json'));
    expect(banner()?.textContent).toContain('数据导出成功');
  });

  it('writes a CSV of the byte-order mark and the header alone for an empty store', async () => {
    saveAnswers('/tmp/x.csv');
    await renderPage();
    fireEvent.click(button('导出 CSV'));
    await waitFor(() => expect(banner()?.textContent).toContain('CSV 导出成功'));
    expect(saveCalls()[0]).toMatchObject({ filters: [{ name: 'CSV', extensions: ['csv'] }] });
    expect((saveCalls()[0] as { defaultPath: string }).defaultPath).toMatch(/^vaskmoor-gacha-\d{4}-\d{2}-\d{2}\.csv$/);
    expect(written()).toEqual([{ path: '/tmp/x.csv', contents: '\uFEFF' + (await exportAllRecordsToCSV()) }]);
    // Nothing stays staged once it is written.
    expect(files.staged.size).toBe(0);
    expect(written()[0].contents).toBe('\uFEFFrecordUid,uid,category,poolId,poolName,itemId,itemName,itemType,rarity,isNew,isFree,gachaTs,seqId,fetchedAt');
  });

  it('keeps both export buttons loading while one runs; a cancel writes nothing and leaves the banner', async () => {
    saveAnswers('/tmp/first.json');
    await renderPage();
    fireEvent.click(button('导出 JSON'));
    await waitFor(() => expect(banner()?.textContent).toContain('数据导出成功'));

    let answer!: (path: string | null) => void;
    sql.host.handle('plugin:dialog|save', () => new Promise((resolve) => (answer = resolve)));
    fireEvent.click(button('导出 CSV'));
    await waitFor(() => expect(answer).toBeDefined());
    // The file is made while the dialog is open: the CSV's read of the weapon table (after the
    // backup's) has happened before the dialog answered.
    const pageReads = () => sql.host.calls.filter((c) => c.cmd === 'plugin:sql|select' && String(c.args.query).includes('page_key'));
    await waitFor(() => expect(pageReads().filter((c) => String(c.args.query).includes('weapon_records'))).toHaveLength(2));
    expect(button('导出 JSON')).toHaveProperty('disabled', true);
    expect(button('导出 CSV')).toHaveProperty('disabled', true);
    await act(async () => answer(null));
    expect(button('导出 JSON')).toHaveProperty('disabled', false);
    expect(button('导出 CSV')).toHaveProperty('disabled', false);
    expect(written()).toHaveLength(1);
    expect(banner()?.textContent).toContain('/tmp/first.json');
    // The cancelled file does not stay staged.
    await waitFor(() => expect(files.staged.size).toBe(0));
  });

  it('tells a failed read once the dialog has answered, and writes nothing', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    saveAnswers('/tmp/x.json');
    await renderPage();
    sql.fault = (query) => (query.includes('page_key') ? 'disk I/O error' : undefined);
    fireEvent.click(button('导出 JSON'));
    await waitFor(() => expect(banner()?.textContent).toContain('导出失败，请重试'));
    expect(saveCalls()).toHaveLength(1);
    expect(written()).toEqual([]);
    expect(logged).toHaveBeenCalledWith('导出失败:', 'disk I/O error');
  });

  it.each([
    ['导出 JSON', '导出失败:'],
    ['导出 CSV', 'CSV 导出失败:'],
  ])('%s: a failed write shows the export error and logs it', async (label, log) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    saveAnswers('/root/x');
    sql.host.handle('plugin:fs|write_file', () => {
      throw 'forbidden path: /root/x';
    });
    await renderPage();
    fireEvent.click(button(label));
    await waitFor(() => expect(banner()?.textContent).toContain('导出失败，请重试'));
    expect(banner()!.dataset.kind).toBe('error');
    expect(logged).toHaveBeenCalledWith(log, 'forbidden path: /root/x');
    expect(button(label)).toHaveProperty('disabled', false);
    await waitFor(() => expect(files.staged.size).toBe(0));
  });
});

describe('import', () => {
  const backup = (records: GachaRecord[]) =>
    JSON.stringify({ schemaVersion: 2, exportedAt: 0, accounts: [account('1:1'), account('1:2')], records, weaponRecords: [] });

  it("merges a JSON backup and reports the file's accounts, known or not, and the new records; twice gives 0 new", async () => {
    await saveAccount(account('1:1'));
    const five = chars('1:1', 5);
    await saveGachaRecords(five.slice(0, 2));
    await renderPage();
    fireEvent.click(button('导入 JSON'));
    await pick('backup.vaskmoorgacha.json', backup(five), '.json,.vaskmoorgacha.json');
    expect(banner()!.textContent).toContain('导入成功：2 个账号，3 条新记录');
    expect(screen.queryByTestId('import-warning')).toBeNull();
    await waitFor(() => expect(tile('干员记录')).toBe('5'));
    await waitFor(() => expect(tile('账号数')).toBe('2'));

    fireEvent.click(button('导入 JSON'));
    fireEvent.click(within(banner()!).getByRole('button', { name: '关闭' }));
    await pick('backup.json', backup(five), '.json,.vaskmoorgacha.json');
    expect(banner()!.textContent).toContain('导入成功：2 个账号，0 条新记录');
  });

  it('tells a file of which nothing could be stored as an error with its refusals', async () => {
    await renderPage();
    const bad = [{ ...charRecord, rarity: '6.5' }, { ...charRecord, recordUid: 'r2', seqId: '2', rarity: { n: 6 } }] as unknown as GachaRecord[];
    const cases: [string, string, string, string][] = [
      ['JSON', JSON.stringify({ schemaVersion: 2, exportedAt: 0, accounts: [{ uid: '' }], records: bad }), 'error', '导入失败，请检查文件格式'],
      ['CSV', 'recordUid,uid,category,itemId,itemName,seqId,gachaTs\nr1,1:1,character,c,N,1,soon\nr2,1:1,character,c,N,2,', 'error', '导入失败，请检查文件格式'],
      // The valid entry is stored already: the file could be stored, nothing of it was new.
      ['JSON', JSON.stringify({ schemaVersion: 2, exportedAt: 0, accounts: [], records: [charRecord, ...bad] }), 'success', '导入成功：0 个账号，1 条新记录'],
      ['JSON', JSON.stringify({ schemaVersion: 2, exportedAt: 0, accounts: [], records: [charRecord, ...bad] }), 'success', '导入成功：0 个账号，0 条新记录'],
    ];
    for (const [format, text, kind, shown] of cases) {
      fireEvent.click(button(`导入 ${format}`));
      await pick(`x.${format.toLowerCase()}`, text, format === 'JSON' ? '.json,.vaskmoorgacha.json' : '.csv');
      expect(banner()!.dataset.kind).toBe(kind);
      expect(banner()!.querySelector('.vk-settings-banner__text')!.textContent).toBe(shown);
      expect(screen.getByTestId('import-warning').textContent).toMatch(/^\d 条未导入：第 \d/);
      fireEvent.click(within(banner()!).getByRole('button', { name: '关闭' }));
    }
    expect(screen.queryByTestId('import-warning')).toBeNull();
    expect((await getGachaRecords()).map((r) => r.recordUid)).toEqual([charRecord.recordUid]);
  });

  it('shows the import error for a file that is not a backup; refused entries are a warning under the success', async () => {
    await renderPage();
    for (const text of ['recordUid,uid\nx,y', '{"records": []}']) {
      fireEvent.click(button('导入 JSON'));
      await pick('x.json', text, '.json,.vaskmoorgacha.json');
      expect(banner()!.textContent).toContain('导入失败，请检查文件格式');
      fireEvent.click(within(banner()!).getByRole('button', { name: '关闭' }));
    }
    const refused = [
      { ...charRecord, recordUid: '' },
      { ...charRecord, recordUid: 'r2', poolName: { evil: 1 } },
      ...Array.from({ length: 5 }, (_, i) => ({ ...charRecord, recordUid: `m${i}`, seqId: `m${i}`, charName: null })),
    ] as unknown as GachaRecord[];
    fireEvent.click(button('导入 JSON'));
    await pick('x.json', backup([...refused, charRecord]), '.json,.vaskmoorgacha.json');
    expect(banner()!.dataset.kind).toBe('success');
    expect(banner()!.textContent).toContain('导入成功：2 个账号，1 条新记录');
    expect(screen.getByTestId('import-warning').textContent).toBe(
      '7 条未导入：第 1 条角色记录缺少 recordUid；第 2 条角色记录的 poolName 类型错误；第 3 条角色记录缺少 charName；' +
        '第 4 条角色记录缺少 charName；第 5 条角色记录缺少 charName；……另有 2 条',
    );
    expect((await getGachaRecords()).map((r) => r.recordUid)).toEqual([charRecord.recordUid]);
    // The page's own texts come in the window's language, like the table texts.
    await act(() => i18n.changeLanguage('en-US'));
    fireEvent.click(button('Import JSON'));
    await pick('x.json', backup([...refused, charRecord]), '.json,.vaskmoorgacha.json');
    await waitFor(() => expect(banner()!.textContent).toContain('Imported: 2 accounts, 0 new records'));
    expect(screen.getByTestId('import-warning').textContent).toMatch(/^7 not imported: character record 1: recordUid is missing; character record 2: poolName has the wrong type; .*… 2 more$/);
  });

  it('reports a CSV that is no table as an error, refused lines as a warning, and store failures by their reason', async () => {
    await renderPage();
    const cases: [string, string, string][] = [
      ['a,b\n1,2', '无法识别的 CSV 格式，请使用本软件导出的 CSV 文件', 'error'],
      ['recordUid,uid,category,itemId,itemName', 'CSV 文件为空或格式错误', 'error'],
      [
        'recordUid,uid,category,poolId,poolName,itemId,itemName,seqId,gachaTs\n,1:1,character,p,P,c,N,1,1\nr2,1:1,character,p,P,c,N,,1',
        // Nothing of it could be stored.
        '导入失败，请检查文件格式2 条未导入：第 2 行缺少 recordUid；第 3 行缺少 seqId',
        'error',
      ],
    ];
    for (const [text, shown, kind] of cases) {
      fireEvent.click(button('导入 CSV'));
      await pick('x.csv', text, '.csv');
      expect(banner()!.textContent).toContain(shown);
      expect(banner()!.dataset.kind).toBe(kind);
      fireEvent.click(within(banner()!).getByRole('button', { name: '关闭' }));
    }

    await saveGachaRecords(chars('1:1', 1));
    await saveWeaponRecords(weapons('1:1', 1));
    const csv = '\uFEFF' + (await exportAllRecordsToCSV());
    sql.db.exec('DELETE FROM weapon_records');
    fireEvent.click(button('导入 CSV'));
    await pick('x.csv', csv, '.csv');
    expect(banner()!.textContent).toContain('CSV 导入成功：0 条干员记录，1 条武器记录');

    vi.spyOn(console, 'error').mockImplementation(() => {});
    sql.db.exec('DELETE FROM weapon_records');
    const failures: [string, string][] = [
      ['SELECT', '导入失败：读写数据库时发生磁盘错误。未写入任何数据。'],
      ['INSERT', '导入失败：磁盘已满。未写入任何数据。'],
    ];
    for (const [statement, shown] of failures) {
      sql.fault = (q) => (q.startsWith(statement) ? (statement === 'SELECT' ? 'disk I/O error' : 'database or disk is full') : undefined);
      fireEvent.click(within(banner()!).getByRole('button', { name: '关闭' }));
      fireEvent.click(button('导入 CSV'));
      await pick('x.csv', csv, '.csv');
      expect(banner()!.textContent).toContain(shown);
      expect(banner()!.dataset.kind).toBe('error');
    }
    sql.fault = null;
    expect(await getWeaponRecords()).toEqual([]);
  });

  it('brings each new result banner into view', async () => {
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    onTestFinished(() => {
      delete (Element.prototype as Partial<Element>).scrollIntoView;
    });
    await renderPage();
    for (const n of [1, 2]) {
      fireEvent.click(button('导入 JSON'));
      await pick('x.json', 'not json', '.json,.vaskmoorgacha.json');
      await waitFor(() => expect(scrolled).toHaveBeenCalledTimes(n));
    }
    expect(scrolled.mock.contexts.every((el) => el === banner())).toBe(true);
  });
});

describe('danger zone', () => {
  it('shows its header alone without an active account and disables the clear button without records', async () => {
    await saveAccount(account('1:1', 'Ash'));
    await renderPage();
    expect(within(screen.getByTestId('danger-zone')).queryByRole('button')).toBeNull();
    cleanup();
    localStorage.setItem('qlmr.activeUid', '1:1');
    await renderPage();
    expect(screen.getByText('清除 Ash 的所有抽卡记录（0 条）')).toBeTruthy();
    expect(button('清除记录')).toHaveProperty('disabled', true);
  });

  it('clears only the active account after confirmation and marks it for a full cloud download', async () => {
    await saveAccount(account('1:1'));
    await saveGachaRecords([...chars('1:1', 3), ...chars('1:2', 2)]);
    await saveWeaponRecords(weapons('1:1', 1));
    localStorage.setItem('qlmr.activeUid', '1:1');
    await renderPage();
    await waitFor(() => expect(screen.getByText('清除 1:1 的所有抽卡记录（4 条）')).toBeTruthy());
    expect(tile('干员记录')).toBe('5');

    fireEvent.click(button('清除记录'));
    const dialog = screen.getByRole('dialog');
    expect(dialog.textContent).toContain('确定要清除当前账号的所有抽卡记录吗？此操作不可撤销。');
    fireEvent.click(within(dialog).getByRole('button', { name: '取消' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(await getGachaRecords('1:1')).toHaveLength(3);

    fireEvent.click(button('清除记录'));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: '确认' }));
    await waitFor(() => expect(banner()?.textContent).toContain('记录已清除'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect((await getGachaRecords()).map((r) => r.uid)).toEqual(['1:2', '1:2']);
    expect(await getWeaponRecords()).toEqual([]);
    expect(JSON.parse(localStorage.getItem(FORCE_FULL_DOWNLOAD_KEY)!)).toEqual(['1:1']);
    expect(localStorage.getItem('qlmr.activeUid')).toBe('1:1');
    await waitFor(() => expect(tile('干员记录')).toBe('2'));
    expect(tile('武器记录')).toBe('0');
    expect(tile('账号数')).toBe('1');
    expect(button('清除记录')).toHaveProperty('disabled', true);
  });

  it('keeps the confirmation open with the reason when a step fails, and stops there', async () => {
    await saveAccount(account('1:1'));
    await saveGachaRecords(chars('1:1', 1));
    await saveWeaponRecords(weapons('1:1', 1));
    localStorage.setItem('qlmr.activeUid', '1:1');
    await renderPage();
    await waitFor(() => expect(button('清除记录')).toHaveProperty('disabled', false));
    sql.fault = (q) => (q.startsWith('DELETE FROM weapon_records') ? 'database is locked' : undefined);
    fireEvent.click(button('清除记录'));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: '确认' }));
    await waitFor(() => expect(sql.host.calls.some((c) => String(c.args.query).startsWith('DELETE FROM weapon_records'))).toBe(true));
    await act(async () => {});
    expect(within(screen.getByRole('dialog')).getByRole('alert').textContent).toBe('清除失败：数据库正被其他程序锁定');
    expect(banner()).toBeNull();
    expect(localStorage.getItem(FORCE_FULL_DOWNLOAD_KEY)).toBeNull();
    // Cancelled and opened again, it starts without the old failure.
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: '取消' }));
    fireEvent.click(button('清除记录'));
    expect(within(screen.getByRole('dialog')).queryByRole('alert')).toBeNull();
  });
});

describe('language and window behaviour', () => {
  it('switches the language from the list at once and closes it; Escape closes it unchanged', async () => {
    await renderPage();
    const trigger = screen.getByRole('button', { expanded: false });
    expect(trigger.textContent).toBe('\u{1F1E8}\u{1F1F3}简体中文');
    fireEvent.click(trigger);
    expect(trigger.getAttribute('aria-expanded')).toBe('true');
    const options = screen.getAllByRole('option');
    expect(options.map((o) => [o.textContent, o.getAttribute('aria-selected')])).toEqual([
      ['\u{1F1E8}\u{1F1F3}简体中文', 'true'],
      ['\u{1F1FA}\u{1F1F8}English', 'false'],
      ['\u{1F1EF}\u{1F1F5}日本語', 'false'],
    ]);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(trigger.getAttribute('aria-expanded')).toBe('false');
    expect(i18n.language).toBe('zh-CN');

    fireEvent.click(trigger);
    await act(async () => fireEvent.click(screen.getByRole('option', { name: /English/ })));
    expect(i18n.language).toBe('en-US');
    expect(trigger.getAttribute('aria-expanded')).toBe('false');
    expect(trigger.textContent).toBe('\u{1F1FA}\u{1F1F8}English');
    expect(screen.getByText('Data Management')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Export JSON' })).toBeTruthy();
  });

  it('keeps a banner, its warning line too, in the language it was formed in until a new result replaces it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const file = JSON.stringify({
      schemaVersion: 2,
      exportedAt: 0,
      accounts: [],
      records: [charRecord, { ...charRecord, recordUid: 'r2', seqId: '2', charName: null }],
    });
    const importFile = async (language: string) => {
      fireEvent.click(button(i18n.getFixedT(language)('settings.importJSON')));
      await pick('x.json', file, '.json,.vaskmoorgacha.json');
    };
    const failingStore = async (language: string) => {
      sql.fault = (q) => (q.startsWith('SELECT') ? 'disk I/O error' : undefined);
      await importFile(language);
      sql.fault = null;
    };
    const resetChoice = async (language: string) => {
      localStorage.setItem('qlmr.closeBehavior', 'exit');
      cleanup();
      await renderPage();
      fireEvent.click(button(i18n.getFixedT(language)('windowBehavior.reset')));
    };
    const dismiss = () => fireEvent.click(within(banner()!).getByRole('button', { name: i18n.t('common.dismiss') }));
    const shown = () => [banner()?.querySelector('.vk-settings-banner__text')?.textContent, screen.queryByTestId('import-warning')?.textContent ?? null];
    // Formed in one language, kept after a switch to the next, then formed again in that one.
    const cases: [string, (language: string) => Promise<void>, [string, string], (string | null)[], (string | null)[]][] = [
      ['an import with refusals', importFile, ['zh-CN', 'en-US'],
        ['导入成功：0 个账号，1 条新记录', '1 条未导入：第 2 条角色记录缺少 charName'],
        ['Imported: 0 accounts, 0 new records', '1 not imported: character record 2: charName is missing']],
      ['an import the store failed', failingStore, ['en-US', 'ja-JP'],
        ['Import failed: a disk error occurred while reading or writing the database. Nothing was written.', null],
        ['インポートに失敗しました：データベースの読み書き中にディスクエラーが発生しました。何も書き込まれていません。', null]],
      ['a reset of the close choice', resetChoice, ['ja-JP', 'zh-CN'], ['毎回確認にリセットしました', null], ['已重置为每次询问', null]],
    ];
    await renderPage();
    for (const [what, form, [formed, next], before, after] of cases) {
      await act(() => i18n.changeLanguage(formed));
      if (banner()) dismiss();
      await form(formed);
      expect(shown(), what).toEqual(before);
      await act(() => i18n.changeLanguage(next));
      expect(shown(), what).toEqual(before);
      // The banner's own button follows the window, like every control.
      dismiss();
      await form(next);
      expect(shown(), what).toEqual(after);
    }
  });

  it('shows the remembered close choice and resets it to asking', async () => {
    await renderPage();
    expect(screen.getByTestId('close-behavior').textContent).toBe('每次询问');
    expect(screen.queryByRole('button', { name: '重置为每次询问' })).toBeNull();
    cleanup();

    for (const [stored, shown] of [['exit', '退出程序'], ['minimize', '最小化到托盘']]) {
      localStorage.setItem('qlmr.closeBehavior', stored);
      await renderPage();
      expect(screen.getByTestId('close-behavior').textContent).toBe(shown);
      cleanup();
    }
    await renderPage();
    fireEvent.click(button('重置为每次询问'));
    expect(localStorage.getItem('qlmr.closeBehavior')).toBeNull();
    expect(screen.getByTestId('close-behavior').textContent).toBe('每次询问');
    expect(screen.queryByRole('button', { name: '重置为每次询问' })).toBeNull();
    expect(banner()!.textContent).toContain('已重置为每次询问');
  });
});
