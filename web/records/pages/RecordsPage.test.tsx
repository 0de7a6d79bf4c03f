import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n, initI18n } from '../../shell/i18n';
import { saveAccount } from '../../store/accounts';
import { getDb } from '../../store/db';
import { clearGachaRecords, saveGachaRecords, saveWeaponRecords } from '../../store/records';
import { charRecord, weaponRecord } from '../../store/testing/fixtures';
import { installSqlHost, type SqlHost } from '../../store/testing/sqlHost';
import type { GachaRecord, UnifiedRecord, WeaponRecord } from '../../store/types';
import { setCarriedImages } from '../views/testing';
import { filterRecords, jumpTarget, resizedPage, RecordsPage, type RecordFilters } from './RecordsPage';

const ALL: RecordFilters = { pool: 'all', date: 'all', rarity: 0, search: '' };
const UID = '1:777';

const char = (seq: number, extra: Partial<GachaRecord> = {}): GachaRecord => ({
  ...charRecord,
  uid: UID,
  seqId: String(seq),
  recordUid: `${UID}_char_${seq}`,
  charName: `Char ${seq}`,
  gachaTs: String(1_700_000_000_000 + seq * 60_000),
  ...extra,
});
const weapon = (seq: number, extra: Partial<WeaponRecord> = {}): WeaponRecord => ({
  ...weaponRecord,
  uid: UID,
  seqId: String(seq),
  recordUid: `${UID}_weapon_${seq}`,
  gachaTs: String(1_700_000_000_000 + seq * 60_000),
  ...extra,
});
const unified = (r: GachaRecord | WeaponRecord): UnifiedRecord =>
  (r.category === 'character' ? { ...r, itemName: r.charName } : { ...r, itemName: r.weaponName }) as UnifiedRecord;
const uids = (records: UnifiedRecord[]) => records.map((r) => r.recordUid);

describe('filters', () => {
  it('sorts character pools by their pool-type prefix, so every record is in exactly one pool list', () => {
    const records = [
      char(1, { poolId: 'standard' }),
      char(2, { poolId: 'standard_1' }),
      char(3, { poolId: 'beginner' }),
      char(4, { poolId: 'special_1_0_1' }),
      char(5, { poolId: 'Beginner_2' }),
      char(6, { poolId: 'standardx_1' }),
      char(7, { poolId: '' }),
      weapon(8, { poolId: 'standard' }),
    ].map(unified);
    const kept = (pool: RecordFilters['pool']) => uids(filterRecords(records, { ...ALL, pool })).map((u) => u.slice(UID.length + 1));
    expect(kept('all')).toHaveLength(8);
    expect(kept('standard')).toEqual(['char_1', 'char_2']);
    expect(kept('beginner')).toEqual(['char_3', 'char_5']);
    expect(kept('special')).toEqual(['char_4', 'char_6', 'char_7']);
    expect(kept('weapon')).toEqual(['weapon_8']);
  });

  it('keeps local-day ranges with exclusive ends and drops times that do not parse', () => {
    const now = new Date(2024, 4, 31, 23, 30);
    const at = (seq: number, ...parts: [number, number, number, number?, number?]) =>
      unified(char(seq, { gachaTs: String(new Date(...parts).getTime()) }));
    const records = [
      at(1, 2024, 4, 31, 0, 10), // today
      at(2, 2024, 4, 30, 23, 59), // yesterday
      at(3, 2024, 4, 25, 0, 0), // six days ago
      at(4, 2024, 4, 24, 23, 59), // seven days ago
      at(5, 2024, 4, 1, 0, 0), // first of the month
      at(6, 2024, 5, 1, 0, 0), // first of the next month
      unified(char(7, { gachaTs: 'not a time' })),
    ];
    const kept = (date: RecordFilters['date']) => filterRecords(records, { ...ALL, date }, now).map((r) => Number(r.seqId));
    expect(kept('today')).toEqual([1]);
    expect(kept('yesterday')).toEqual([2]);
    expect(kept('last7days')).toEqual([1, 2, 3]);
    expect(kept('thisMonth')).toEqual([1, 2, 3, 4, 5]);
    expect(kept('all')).toEqual([1, 2, 3, 4, 5, 6, 7]);
  });

  it('filters by exact rarity and searches names and pools, lower-cased but untrimmed', () => {
    const records = [
      char(1, { rarity: 6, charName: 'Ember Knight', poolName: 'Dawn' }),
      char(2, { rarity: 3, charName: 'Scout', poolName: 'Standard Ember' }),
      weapon(3, { rarity: 5, weaponName: 'Knightfall', poolName: 'Arsenal' }),
    ].map(unified);
    const seqs = (f: Partial<RecordFilters>) => filterRecords(records, { ...ALL, ...f }).map((r) => Number(r.seqId));
    expect(seqs({ rarity: 6 })).toEqual([1]);
    expect(seqs({ rarity: 4 })).toEqual([]);
    expect(seqs({ search: 'EMBER' })).toEqual([1, 2]);
    expect(seqs({ search: 'knight' })).toEqual([1, 3]);
    expect(seqs({ search: ' knight' })).toEqual([1]);
    expect(seqs({ search: '   ' })).toEqual([1, 2, 3]);
    expect(seqs({ search: 'ember', rarity: 6 })).toEqual([1]);
  });
});

describe('paging rules', () => {
  it('keeps the first record of the old page on a size change', () => {
    expect(resizedPage(7, 10, 30, 95)).toBe(3);
    expect(resizedPage(10, 10, 100, 95)).toBe(1);
    expect(resizedPage(4, 30, 10, 95)).toBe(10);
    expect(resizedPage(1, 10, 20, 0)).toBe(1);
  });

  it.each([
    ['7x', 7],
    ['999', 10],
    ['0', 1],
    ['-3', 1],
    [' 4 ', 4],
    ['abc', null],
    ['  ', null],
  ])('jump text %j goes to %s', (text, page) => {
    expect(jumpTarget(text, 10)).toBe(page);
  });
});

let sql: SqlHost;

beforeAll(async () => {
  initI18n();
  setCarriedImages('all');
  sql = installSqlHost();
  await getDb();
});
afterAll(() => sql.uninstall());
beforeEach(() => {
  sql.db.exec('DELETE FROM accounts; DELETE FROM gacha_records; DELETE FROM weapon_records');
  localStorage.clear();
});
afterEach(async () => {
  cleanup();
  await act(() => i18n.changeLanguage('zh-CN'));
});

function Where() {
  return <span data-testid="location">{useLocation().pathname}</span>;
}

async function renderPage() {
  render(
    <MemoryRouter initialEntries={['/records']}>
      <Routes>
        <Route path="/records" element={<RecordsPage />} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
  await waitFor(() => expect(screen.queryByText('加载中...')).toBeNull());
}

async function seedAccount() {
  await saveAccount({ uid: UID, provider: 'hypergryph', channelName: 'Main', roles: [{ serverId: '1', roleId: '777', nickName: 'Ash' }], addedAt: 1 });
  localStorage.setItem('qlmr.activeUid', UID);
}

const rows = () => Array.from(document.querySelectorAll('[data-record-uid]'), (r) => r.getAttribute('data-record-uid')!.slice(UID.length + 1));
const status = () => screen.getByTestId('page-status').textContent;
const jumpInput = () => screen.getByRole('textbox', { name: '跳转' });

describe('RecordsPage', () => {
  it('asks for an account when none is active and leads to the account page', async () => {
    await renderPage();
    expect(screen.getByText('未选择账号')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '添加账号' }));
    expect(screen.getByTestId('location').textContent).toBe('/account');
  });

  it('lists newest first, by sequence id on equal times, characters before weapons otherwise', async () => {
    await seedAccount();
    const ts = '1700000000';
    await saveGachaRecords([char(9, { gachaTs: ts }), char(10, { gachaTs: ts }), char(1, { gachaTs: '1800000000' }), char(3, { gachaTs: '1600000000', seqId: 'x' })]);
    await saveWeaponRecords([weapon(11, { gachaTs: '1600000000', seqId: 'y', weaponId: '' })]);
    await renderPage();
    expect(rows()).toEqual(['char_1', 'char_10', 'char_9', 'char_3', 'weapon_11']);
    expect(screen.getByText('Ash · Main')).toBeTruthy();
    // The portrait by id; a weapon without an id shows the placeholder.
    const row = (uid: string) => document.querySelector(`[data-record-uid="${UID}_${uid}"]`)!;
    expect(row('char_3').querySelector('img')!.getAttribute('src')).toBe('/charimg/c1.png');
    expect(row('weapon_11').querySelector('img')).toBeNull();
    expect(row('weapon_11').querySelector('.vk-avatar__placeholder')).not.toBeNull();
    expect(row('char_3').textContent).toContain('6★');
    expect(status()).toBe('共 5 条');
    // A single page: no page buttons, no jump.
    expect(screen.queryByRole('button', { name: '首页' })).toBeNull();
    expect(screen.queryByRole('textbox', { name: '跳转' })).toBeNull();
  });

  it('names the account by its channel alone when the first role has no nickname', async () => {
    await saveAccount({ uid: UID, provider: 'hypergryph', channelName: 'Main', roles: [{ serverId: '1', roleId: '777' }], addedAt: 1 });
    localStorage.setItem('qlmr.activeUid', UID);
    await saveGachaRecords([char(1)]);
    await renderPage();
    expect(document.querySelector('.vk-records-head__sub')!.textContent).toBe('Main');
  });

  it('pages through 95 records, jumps, resizes and returns to page 1 on a filter change', async () => {
    await seedAccount();
    await saveGachaRecords(Array.from({ length: 95 }, (_, i) => char(95 - i)));
    await renderPage();
    expect(rows()).toHaveLength(10);
    expect(rows()[0]).toBe('char_95');
    expect(status()).toBe('第 1 / 10 页· 共 95 条');
    expect(screen.getByRole('button', { name: '首页' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: '上一页' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: '前往' })).toHaveProperty('disabled', true);

    fireEvent.change(jumpInput(), { target: { value: 'abc' } });
    fireEvent.keyDown(jumpInput(), { key: 'Enter' });
    expect(status()).toContain('第 1 / 10 页');
    expect(jumpInput()).toHaveProperty('value', 'abc');

    fireEvent.change(jumpInput(), { target: { value: '7x' } });
    fireEvent.keyDown(jumpInput(), { key: 'Enter' });
    expect(status()).toContain('第 7 / 10 页');
    expect(jumpInput()).toHaveProperty('value', '');
    expect(rows()[0]).toBe('char_35'); // record 61

    fireEvent.change(screen.getByRole('combobox', { name: '每页' }), { target: { value: '30' } });
    expect(status()).toContain('第 3 / 4 页');
    expect(rows()).toHaveLength(30);
    expect(rows()[0]).toBe('char_35');

    fireEvent.click(screen.getByRole('button', { name: '末页' }));
    expect(status()).toContain('第 4 / 4 页');
    expect(rows()).toHaveLength(5);
    expect(screen.getByRole('button', { name: '下一页' })).toHaveProperty('disabled', true);

    fireEvent.change(jumpInput(), { target: { value: '2' } });
    fireEvent.blur(jumpInput());
    expect(status()).toContain('第 2 / 4 页');

    fireEvent.change(screen.getByRole('combobox', { name: '稀有度' }), { target: { value: '6' } });
    expect(status()).toContain('第 1 / 4 页');
    fireEvent.change(screen.getByPlaceholderText('搜索名称...'), { target: { value: 'char 9' } });
    expect(rows()).toEqual(['char_95', 'char_94', 'char_93', 'char_92', 'char_91', 'char_90', 'char_9']);
    expect(screen.getByTestId('filtered-total').textContent).toBe('共 7 条');
  });

  it('while the account\'s records cannot be read says why, never a list of 0 records, and lists them once the store answers', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await seedAccount();
    await saveGachaRecords([char(1), char(2)]);
    sql.fault = (query) => (query.startsWith('SELECT * FROM gacha_records') ? 'locking protocol' : undefined);
    await renderPage();
    const state = document.querySelector('.vk-records-state')!.textContent;
    expect(state).toBe('无法读取已保存的数据数据库正被其他程序锁定');
    expect(screen.queryByTestId('filtered-total')).toBeNull();
    expect(screen.queryByRole('button', { name: '去同步' })).toBeNull();
    sql.fault = null;
    // Tried again without any action of the user's.
    await waitFor(() => expect(rows()).toEqual(['char_2', 'char_1']), { timeout: 5000 });
    expect(screen.getByTestId('filtered-total').textContent).toBe('共 2 条');
    error.mockRestore();
  });

  it('follows store changes: the page is clamped to what is left, and an empty list leads to the import', async () => {
    await seedAccount();
    await saveGachaRecords(Array.from({ length: 25 }, (_, i) => char(i + 1)));
    await renderPage();
    fireEvent.click(screen.getByRole('button', { name: '末页' }));
    expect(status()).toContain('第 3 / 3 页');

    await act(() => saveWeaponRecords([weapon(100)]));
    await waitFor(() => expect(screen.getByTestId('filtered-total').textContent).toBe('共 26 条'));
    expect(status()).toContain('第 3 / 3 页');
    sql.db.exec(`DELETE FROM gacha_records WHERE CAST(seq_id AS INTEGER) <= 12`);
    await act(() => saveWeaponRecords([]));
    await waitFor(() => expect(screen.getByTestId('filtered-total').textContent).toBe('共 14 条'));
    expect(status()).toContain('第 2 / 2 页');

    fireEvent.change(screen.getByRole('combobox', { name: '卡池' }), { target: { value: 'weapon' } });
    expect(rows()).toEqual(['weapon_100']);
    await act(() => clearGachaRecords(UID));
    sql.db.exec('DELETE FROM weapon_records');
    await act(() => saveWeaponRecords([]));
    await waitFor(() => expect(screen.getByText('暂无抽卡记录')).toBeTruthy());
    expect(within(screen.getByRole('combobox', { name: '卡池' })).getByRole('option', { selected: true }).textContent).toBe('武器池');
    fireEvent.click(screen.getByRole('button', { name: '去同步' }));
    expect(screen.getByTestId('location').textContent).toBe('/sync');
  });
});
