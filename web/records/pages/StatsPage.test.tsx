import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AccountsData, GachaRecordsData } from '../../store/hooks';
import { yieldToPage } from '../../store/turns';
import type { GameAccount } from '../../store/types';
import { charHistory, readShippedDefinition, weaponClaims } from '../stats/testing/testRecords';
import { quietPoolLoader, setReducedMotion } from '../views/testing';
import { StatsPage } from './StatsPage';

const state = vi.hoisted(() => ({
  accounts: null as unknown as AccountsData,
  records: null as unknown as GachaRecordsData,
}));

vi.mock('../../store/hooks', () => ({
  useAccounts: () => state.accounts,
  useGachaRecordsData: () => state.records,
}));

const ACCOUNT: GameAccount = { uid: '1:100', provider: 'hypergryph', channelName: '官服', roles: [], addedAt: 1 };

function setAccounts(fields: Partial<AccountsData>) {
  state.accounts = { accounts: [ACCOUNT], activeUid: ACCOUNT.uid, activeAccount: ACCOUNT, selectAccount() {}, refresh() {}, loading: false, ...fields };
}

// 100 character pulls (10 of them free): a limited banner with its UP after 70 pulls and a free
// UP, a standard pool with one 6★; 25 weapon pulls in three claims of 10, 10 and 5.
function history() {
  const chars = [
    ...charHistory('4*69 6:莱万汀 f6:莱万汀 f4*9 4*11 5:五星', { poolId: 'special_1_0_1' }, 1),
    ...charHistory('4*7 6:标准', { poolId: 'standard', poolName: '基础寻访' }, 1000),
  ].reverse();
  const sizes = [10, 10, 5];
  const weapons = weaponClaims(
    ['1700002000', '1700002100', '1700002200'].map((ts, i) => ({
      ts,
      rarities: i === 0 ? [...Array(9).fill(4), 6] : Array(sizes[i]).fill(4),
      names: i === 0 ? Object.assign(new Array<string>(10), { 9: '熔铸火焰' }) : undefined,
    })),
    { poolId: 'weponbox_1_0_1' },
  ).reverse();
  return { gachaRecords: chars, weaponRecords: weapons };
}

function setRecords(fields: Partial<GachaRecordsData>) {
  state.records = { gachaRecords: [], weaponRecords: [], loading: false, ...fields };
}

const page = () => (
  <MemoryRouter initialEntries={['/stats']}>
    <Routes>
      <Route path="/stats" element={<StatsPage />} />
      <Route path="/account" element={<p>account page</p>} />
      <Route path="/sync" element={<p>sync page</p>} />
    </Routes>
  </MemoryRouter>
);

function renderPage() {
  const view = render(page());
  return { ...view, rerender: () => view.rerender(page()) };
}

// The figures of the current records, computed off the render; the page shows them once made.
async function figuresMade() {
  while (document.querySelector('.vk-stats') === null) await act(yieldToPage);
}

async function showPage() {
  const view = renderPage();
  await figuresMade();
  return view;
}

const tiles = () => [...document.querySelectorAll('.vk-stats-tiles .vk-stat-tile')].map((el) => el.textContent);
const filterTab = (name: string) => within(screen.getByRole('tablist', { name: '筛选类别' })).getByRole('tab', { name });
const poolTab = (name: RegExp) => screen.getByRole('tab', { name });
const consumption = () =>
  [...document.querySelectorAll('.vk-stats-consume__item')].map((el) => [el.getAttribute('data-kind'), el.textContent]);

beforeEach(() => {
  quietPoolLoader();
  setAccounts({});
  setRecords(history());
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('StatsPage states', () => {
  it.each([
    ['the accounts', () => setAccounts({ loading: true })],
    ['the records', () => setRecords({ loading: true })],
  ])('shows the loading card while %s load', (_n, arrange) => {
    arrange();
    renderPage();
    expect(screen.getByRole('heading', { name: '加载中...' })).toBeTruthy();
  });

  it.each([
    ['no key', { activeUid: null, activeAccount: null }],
    ['a key of a removed account', { activeUid: '9:9', activeAccount: null }],
  ])('with %s asks for an account and leads to the account page', (_n, fields) => {
    setAccounts(fields);
    renderPage();
    expect(screen.getByRole('heading', { name: '未选择账号' })).toBeTruthy();
    expect(screen.getByText('请先添加并选择一个游戏账号')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '添加账号' }));
    expect(screen.getByText('account page')).toBeTruthy();
  });

  it('while the records cannot be read says why, not that there is nothing to count', async () => {
    const status = await import('../../store/storageStatus');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    setRecords({});
    act(() => status.noteRecordsUnread('the answer cannot be read'));
    renderPage();
    expect(screen.getByRole('heading', { name: '无法读取已保存的数据' })).toBeTruthy();
    expect(screen.getByText('读取时发生错误')).toBeTruthy();
    expect(screen.queryByText('暂无统计数据')).toBeNull();
    act(() => status.noteRecordsRead());
    expect(screen.getByRole('heading', { name: '暂无统计数据' })).toBeTruthy();
  });

  it('without records leads to the import page', () => {
    setRecords({});
    renderPage();
    expect(screen.getByRole('heading', { name: '暂无统计数据' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '去同步' }));
    expect(screen.getByText('sync page')).toBeTruthy();
  });
});

describe('StatsPage content', () => {
  it('counts the figure tiles up from 0 in 700 ms', async () => {
    vi.useFakeTimers();
    await showPage();
    expect(tiles()).toEqual(['0总抽数', '06星数量3.20%', '05星数量0.80%']);
    act(() => vi.advanceTimersByTime(350));
    const half = Number(document.querySelector('.vk-stat-tile__value')!.textContent);
    // ease-out cubic: at half time 87.5 % of the way.
    expect(half).toBeGreaterThan(100);
    expect(half).toBeLessThan(125);
    act(() => vi.advanceTimersByTime(400));
    expect(tiles()).toEqual(['125总抽数', '46星数量3.20%', '15星数量0.80%']);
  });

  it('under reduced motion shows the figures at once and the tab panel without its fade', async () => {
    setReducedMotion(true);
    await showPage();
    expect(tiles()).toEqual(['125总抽数', '46星数量3.20%', '15星数量0.80%']);
    expect(document.querySelector('[role="tabpanel"]')!.classList.contains('vk-tab-panel')).toBe(false);
  });

  it('applies the category filter to the figures, the recent list and the distribution, not to the pools', async () => {
    setReducedMotion(true);
    await showPage();
    expect(consumption()).toEqual([
      ['character', '45,000?'],
      ['weapon', '5,940?'],
    ]);
    const recentNames = () => [...document.querySelectorAll('.vk-recent__name')].map((el) => el.textContent);
    expect(recentNames()).toEqual(['熔铸火焰', '标准', '莱万汀免费', '莱万汀']);
    const poolTiles = document.querySelector('.vk-stats-pool-tiles')!.textContent;

    fireEvent.click(filterTab('武器'));
    expect(filterTab('武器').getAttribute('aria-selected')).toBe('true');
    expect(filterTab('全部').getAttribute('aria-selected')).toBe('false');
    expect((document.querySelector('.vk-seg-filter__indicator') as HTMLElement).style.transform).toBe('translateX(200%)');
    expect(tiles()).toEqual(['25总抽数', '16星数量4.00%', '05星数量0.00%']);
    expect(consumption()).toEqual([['weapon', '5,940?']]);
    expect(recentNames()).toEqual(['熔铸火焰']);
    expect(screen.getByText('最近获得的6星武器')).toBeTruthy();
    expect(screen.getByText('各稀有度武器获取占比')).toBeTruthy();
    const dist = [...document.querySelectorAll('.vk-rarity-bar')].map((el) => el.textContent);
    expect(dist).toEqual(['6★1个4.00%', '5★0个0.00%', '4★24个96.00%']);
    expect(document.querySelector('.vk-stats-pool-tiles')!.textContent).toBe(poolTiles);
    expect(poolTab(/武器池/).textContent).toBe('武器池(3)');

    fireEvent.click(filterTab('干员'));
    expect(consumption()).toEqual([['character', '45,000?']]);
    expect(screen.getByText('最近获得的6星干员')).toBeTruthy();
  });

  it('names the currency of each spending figure whose icon cannot be shown', async () => {
    await showPage();
    for (const icon of document.querySelectorAll('.vk-stats-consume img')) fireEvent.error(icon);
    expect(consumption()).toEqual([
      ['character', '嵌晶玉45,000?'],
      ['weapon', '武库配额5,940?'],
    ]);
  });

  it('shows the pool-kind tiles and the tab counts with the totals, all computed together', async () => {
    setReducedMotion(true);
    renderPage();
    const tile = (i: number) => document.querySelectorAll('.vk-pool-tile')[i].textContent;
    // Until the computation has ended nothing of the content shows, not even the totals.
    expect(screen.getByRole('heading', { name: '加载中...' })).toBeTruthy();
    expect(document.querySelector('.vk-stats')).toBeNull();
    await figuresMade();
    expect(tile(0)).toBe('限定池累计 92 抽6★：2 / 歪：0UP平均：70.0 抽');
    expect(tile(1)).toBe('武器池累计 25 抽6★：1 / 歪：0UP平均：10.0 抽');
    expect(tile(2)).toBe('常驻池累计 8 抽6★：16★平均：8.0 抽');
    expect(screen.getAllByRole('tab').slice(3).map((el) => el.textContent)).toEqual([
      '限定池(92)',
      '武器池(3)',
      '常驻池(8)',
      '新手池(0)',
    ]);
    const stack = within(document.querySelectorAll('.vk-pool-tile')[0] as HTMLElement).getByRole('img', { name: '6/5/4★分布' });
    const parts = stack.querySelectorAll('.vk-rarity-stack__part');
    expect([...parts].map((p) => (p as HTMLElement).style.width)).toEqual([`${(2 / 92) * 100}%`, `${(1 / 92) * 100}%`, `${(89 / 92) * 100}%`]);
    fireEvent.mouseEnter(parts[0]);
    expect(document.querySelector('.vk-rarity-stack__tip')!.textContent).toBe('6★：2（2.17%）');
    fireEvent.mouseLeave(parts[0]);
    expect(document.querySelector('.vk-rarity-stack__tip')).toBeNull();
  });

  it('shows one panel per pool tab and the 5★ switch reaches the cards', async () => {
    setReducedMotion(true);
    await showPage();
    expect(screen.getByRole('button', { name: /特许寻访共享保底/ }).textContent).toContain('当前 12 抽');
    expect(screen.getByRole('button', { name: '熔火灼痕' }).getAttribute('aria-expanded')).toBe('true');
    const head = () => document.querySelector('.vk-pool-card__head')!.textContent;
    expect(head()).not.toContain('5★');

    const switcher = screen.getByRole('button', { name: /5星展示/ });
    expect(switcher.getAttribute('aria-pressed')).toBe('false');
    expect(switcher.getAttribute('title')).toBe('开启 5 星展示');
    fireEvent.click(switcher);
    expect(switcher.getAttribute('aria-pressed')).toBe('true');
    expect(switcher.getAttribute('title')).toBe('关闭 5 星展示');
    expect(head()).toContain('5★：1');

    fireEvent.click(poolTab(/武器池/));
    expect(poolTab(/武器池/).getAttribute('aria-selected')).toBe('true');
    expect(screen.getByRole('button', { name: '熔铸申领' }).getAttribute('aria-expanded')).toBe('true');
    fireEvent.click(poolTab(/常驻池/));
    expect(screen.getByLabelText('常驻池').textContent).toContain('累计 8 抽');
    expect(document.querySelector('.vk-pity-box')).not.toBeNull();
    fireEvent.click(poolTab(/新手池/));
    expect(screen.getByText('暂无抽卡记录')).toBeTruthy();
  });

  it('a reload builds the content anew but keeps the filter, the tab and the 5★ switch', async () => {
    setReducedMotion(true);
    const view = await showPage();
    fireEvent.click(screen.getByRole('button', { name: '熔火灼痕' }));
    expect(screen.getByRole('button', { name: '熔火灼痕' }).getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(filterTab('干员'));
    fireEvent.click(screen.getByRole('button', { name: /5星展示/ }));

    setRecords({ ...state.records, loading: true });
    view.rerender();
    expect(screen.getByRole('heading', { name: '加载中...' })).toBeTruthy();
    setRecords(history());
    view.rerender();
    await figuresMade();
    expect(screen.getByRole('button', { name: '熔火灼痕' }).getAttribute('aria-expanded')).toBe('true');
    expect(filterTab('干员').getAttribute('aria-selected')).toBe('true');
    expect(screen.getByRole('button', { name: /5星展示/ }).getAttribute('aria-pressed')).toBe('true');
  });

  it('shows only the pool data computed for the current records', async () => {
    setReducedMotion(true);
    let release = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    vi.stubGlobal(
      'fetch',
      vi.fn((url: string) => (url.includes('special_1_0_3') ? gate.then(() => readShippedDefinition(url)) : readShippedDefinition(url))),
    );
    setRecords({ gachaRecords: charHistory('4*5', { poolId: 'special_1_0_3', poolName: '轻飘飘的信使' }) });
    const view = renderPage();
    setRecords({ gachaRecords: charHistory('4*7', { poolId: 'special_1_0_1' }) });
    view.rerender();
    await waitFor(() => expect(document.querySelector('.vk-pool-card__name')?.textContent).toBe('熔火灼痕'));
    release();
    await gate;
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect([...document.querySelectorAll('.vk-pool-card__name')].map((el) => el.textContent)).toEqual(['熔火灼痕']);
    expect(document.querySelectorAll('.vk-pool-tabs__tab')[0].textContent).toBe('限定池(7)');
  });

  it('while the computation for new records is pending never shows the old cards beside the new totals', async () => {
    setReducedMotion(true);
    let release = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    vi.stubGlobal(
      'fetch',
      // A banner no other case loads: the engine keeps each definition for the page's life.
      vi.fn((url: string) => (url.includes('special_7_0_1') ? gate.then(() => readShippedDefinition(url)) : readShippedDefinition(url))),
    );
    const old = charHistory('4*9 6:莱万汀', { poolId: 'special_1_0_1' });
    setRecords({ gachaRecords: old });
    const view = await showPage();
    const shown = () => ({
      total: document.querySelector('.vk-stat-tile__value')?.textContent,
      cards: [...document.querySelectorAll('.vk-pool-card__name')].map((el) => el.textContent),
      limited: document.querySelector('.vk-pool-tabs__tab')?.textContent,
      loading: screen.queryByRole('heading', { name: '加载中...' }) !== null,
    });
    expect(shown()).toEqual({ total: '10', cards: ['熔火灼痕'], limited: '限定池(10)', loading: false });

    // An import brings a new banner: its definition is still on its way.
    const banner = charHistory('4*4 6:远星', { poolId: 'special_7_0_1', poolName: '远星寻访' }, 100);
    setRecords({ gachaRecords: [...banner.reverse(), ...old] });
    view.rerender();
    for (let i = 0; i < 5; i++) {
      await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
      expect(shown()).toEqual({ total: undefined, cards: [], limited: undefined, loading: true });
    }
    release();
    await figuresMade();
    expect(shown()).toEqual({ total: '15', cards: ['远星寻访', '熔火灼痕'], limited: '限定池(15)', loading: false });
    // The old banner's 6★ stays its UP; the new one, without a definition, is off-banner.
    expect(document.querySelectorAll('.vk-pool-tile')[0].textContent).toContain('6★：2 / 歪：1');
  });

  it('with only weapon records shows the content with a character total of 0', async () => {
    setReducedMotion(true);
    setRecords({ weaponRecords: history().weaponRecords });
    await showPage();
    fireEvent.click(filterTab('干员'));
    expect(tiles()[0]).toBe('0总抽数');
    expect(tiles()[1]).toBe('06星数量0%');
    expect(screen.getByText('暂无6星记录')).toBeTruthy();
  });
});
