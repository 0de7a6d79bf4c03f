// The import page with the lock overlay, against the real store and the fake operator, with fake
// timers for the pauses between requests.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeCharRecords, type WeaponRecord } from '../../../tests/e2e/fake-operator/server.mjs';
import { charRecord } from '../../store/testing/fixtures';
import type { GachaRecord, GameAccount } from '../../store/types';
import { openPageWorld, type HostFetch, type PageWorld } from './testing/pageWorld';

vi.mock('@config/endpoints', async () => ({ default: (await import('../../../tests/e2e/endpoints.e2e.json')).default }));
const hostHttp = vi.hoisted(() => ({ fetch: null as null | HostFetch }));
vi.mock('../../host/http', () => ({ fetch: (input: string, init?: object) => hostHttp.fetch!(input, init) }));

// The fake's account 10001: 12 special, 7 standard, 0 beginner and 9 weapon pulls on server 1.
const account: GameAccount = {
  uid: '1:777',
  hgUid: '10001',
  provider: 'hypergryph',
  channelName: '官服 · 天枢',
  roles: [{ serverId: '1', roleId: '777', serverName: '天枢', nickName: '管理员', level: 42 }],
  addedAt: 1,
};

let w: PageWorld;

async function openPage({ active = true, fault = null as PageWorld['store']['sql']['fault'], records = [] as GachaRecord[] } = {}) {
  w = await openPageWorld((f) => (hostHttp.fetch = f));
  await w.store.accounts.saveAccount(account);
  if (records.length > 0) await w.store.records.saveGachaRecords(records);
  await w.store.tokens.saveAppToken('hypergryph', w.fake.issueAppToken('hypergryph', '10001'));
  if (active) localStorage.setItem('qlmr.activeUid', account.uid);
  w.fake.clearLog();
  w.store.sql.fault = fault;
  const { ImportPage } = await import('./ImportPage');
  const { InteractionLockOverlay } = await import('../lock/InteractionLockOverlay');
  render(
    <MemoryRouter initialEntries={['/sync']}>
      <Routes>
        <Route path="/sync" element={<ImportPage />} />
        <Route path="/account" element={<p data-testid="account-route" />} />
      </Routes>
      <InteractionLockOverlay />
    </MemoryRouter>,
  );
  await until(() => !!screen.queryByTestId(fault ? 'import-local-unreadable' : 'import-local') && (!active || !!screen.queryByTestId('import-account')));
}

/** Lets time pass in small steps until the condition holds; `each` sees every step. */
async function until(condition: () => boolean, each?: () => void, maxMs = 60_000) {
  for (let waited = 0; !condition(); waited += 25) {
    if (waited > maxMs) throw new Error('condition not met in time');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(25);
    });
    each?.();
  }
}

const text = (id: string) => screen.queryByTestId(id)?.textContent ?? null;
const start = () => fireEvent.click(screen.getByTestId('import-start'));
const finished = () => !screen.queryByTestId('import-progress') && !screen.queryByTestId('interaction-lock');

interface Seen {
  head: string;
  category: string | null;
  pool: string | null;
  index: string | null;
  fetched: string | null;
  fill: string;
}

function progressSeen(): Seen | null {
  const panel = screen.queryByTestId('import-progress');
  if (!panel) return null;
  return {
    head: panel.firstElementChild!.textContent!,
    category: text('import-category'),
    pool: text('import-pool'),
    index: text('import-pool-index'),
    fetched: text('import-fetched'),
    fill: (panel.querySelector('.vk-import-bar__fill') as HTMLElement).style.width,
  };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  w?.store.sql.uninstall();
  vi.useRealTimers();
});

describe('import page', () => {
  it('without an active account: a notice, no start, and the way to the account page', async () => {
    await openPage({ active: false });
    expect(text('import-no-account')).toContain('未选择账号请先添加并选择一个游戏账号');
    expect((screen.getByTestId('import-start') as HTMLButtonElement).disabled).toBe(true);
    expect(text('import-last-sync')).toBe('-');
    fireEvent.click(screen.getByRole('button', { name: '添加账号' }));
    expect(screen.getByTestId('account-route')).toBeTruthy();
  });

  it('while the local records cannot be read says why in place of counts of 0; the counts follow once the store answers', async () => {
    await openPage({ records: [charRecord], fault: (query) => (query.startsWith('SELECT * FROM weapon_records') ? 'locking protocol' : undefined) });
    expect(text('import-local-unreadable')).toBe('无法读取已保存的数据数据库正被其他程序锁定');
    expect(screen.queryByTestId('import-total')).toBeNull();
    // Tried again without any action of the user's.
    w.store.sql.fault = null;
    await until(() => !!screen.queryByTestId('import-local'));
    expect(text('import-total')).toBe('1');
  });

  it('shows each pool in turn under the lock, then the new counts; the local totals follow; a second run finds nothing new', async () => {
    await openPage();
    expect(text('import-account')).toBe('管管理员官服 · 天枢 · UID: 777当前账号');
    expect([text('import-total'), text('import-char-total'), text('import-weapon-total'), text('import-last-sync')]).toEqual(['0', '0', '0', '-']);
    w.fake.fault('u8Token', { kind: 'slow', delayMs: 100 }, { times: 1 });

    const seen: Seen[] = [];
    const lockAndBusy = new Set<string>();
    const record = () => {
      const s = progressSeen();
      if (!s) return;
      if (JSON.stringify(s) !== JSON.stringify(seen.at(-1))) seen.push(s);
      lockAndBusy.add(`${!!screen.queryByTestId('interaction-lock')} ${screen.getByTestId('import-start').getAttribute('aria-busy')}`);
    };
    start();
    await until(finished, record);

    expect(seen[0]).toEqual({ head: '正在验证身份...', category: null, pool: null, index: null, fetched: null, fill: '10%' });
    const row = (pool: string, index: string, fetched: string, category = '干员', fill = `${(Number(index[0]) / 4) * 100}%`) => ({
      head: '正在拉取记录...',
      category,
      pool,
      index,
      fetched,
      fill,
    });
    expect(seen.slice(1).filter((s) => s.pool !== null)).toEqual([
      row('干员限定池', '1 / 4', '5'),
      row('干员限定池', '1 / 4', '10'),
      row('干员限定池', '1 / 4', '12'),
      row('干员常驻池', '2 / 4', '5'),
      row('干员常驻池', '2 / 4', '7'),
      row('干员新手池', '3 / 4', '0'),
      // The weapons are pool 4 of 4, with their own count only (the last page is followed by the
      // inserts at once, with no pause in which to show it).
      row('武器池', '4 / 4', '5', '武器'),
    ]);
    // Whenever progress showed, the window was locked and the start button busy.
    expect([...lockAndBusy]).toEqual(['true true']);

    expect(text('import-done')).toContain('同步完成成功获取 28 条新记录');
    expect(text('import-done-split')).toBe('干员记录: 19武器记录: 9');
    expect([text('import-total'), text('import-char-total'), text('import-weapon-total')]).toEqual(['28', '19', '9']);
    expect(text('import-last-sync')).not.toBe('-');

    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(screen.queryByTestId('import-done')).toBeNull();

    start();
    await until(() => !!screen.queryByTestId('import-done'));
    expect(text('import-done-count')).toBe('成功获取 0 条新记录');
    expect(text('import-total')).toBe('28');
  });

  it('shows the fixed text of a failure; retry only clears it', async () => {
    await openPage();
    w.fake.fault('u8Token', { kind: 'status', status: 401 });
    start();
    await until(() => !!screen.queryByTestId('import-error'));
    expect(text('import-error')).toContain('同步失败账号凭证已失效，请重新添加 Token 后再同步');
    expect(screen.queryByTestId('interaction-lock')).toBeNull();
    const requests = w.fake.requests().length;

    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    expect(screen.queryByTestId('import-error')).toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3000);
    });
    expect(w.fake.requests()).toHaveLength(requests);
  });

  it('names at most five refused pulls after a done import, and tells a stopped store with its counts, in the chosen language', async () => {
    await openPage();
    const bad = Array.from({ length: 7 }, (_, i) => ({
      ...w.fake.account('hypergryph', '10001').records![1].weapon![0],
      seqId: String(6000 + i),
      rarity: 'x',
    }));
    w.fake.addRecords('hypergryph', '10001', '1', 'weapon', bad as unknown as WeaponRecord[]);
    start();
    await until(() => !!screen.queryByTestId('import-done'));
    expect(text('import-done-count')).toBe('成功获取 28 条新记录');
    expect(text('import-refused-summary')).toBe('7 条记录未保存：缺少必需的字段，或字段类型不符。');
    const listed = () => [...screen.getByTestId('import-refused').querySelectorAll('li')].map((li) => li.textContent);
    expect(listed()).toEqual(['武器池 #6006：rarity 类型不符', '武器池 #6005：rarity 类型不符', '武器池 #6004：rarity 类型不符', '武器池 #6003：rarity 类型不符', '武器池 #6002：rarity 类型不符', '… 另有 2 条']);
    const { i18n } = await import('../../shell/i18n');
    await act(() => i18n.changeLanguage('en-US'));
    expect(listed()[0]).toBe('Weapon Pool #6006: rarity has the wrong type');
    expect(listed()[5]).toBe('… and 2 more');
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));

    // A store that stops part-way is an error that says how much went in, in the window's language.
    w.fake.addRecords('hypergryph', '10001', '1', 'E_CharacterGachaPoolType_Standard', makeCharRecords('E_CharacterGachaPoolType_Standard', 2, { firstSeqId: 2100, lastTs: 1_780_000_000_000 }));
    w.store.sql.fault = (query) => (query.includes('INTO gacha_records') ? 'database is locked' : undefined);
    start();
    await until(() => !!screen.queryByTestId('import-error'));
    expect(text('import-error-text')).toBe('The import did not finish (the database is locked by another program). New records saved: 0; not saved: 2, which the next import fetches again.');
    expect(text('import-refused-summary')).toBe('Refused and not saved: 7 (a required field is missing or has the wrong type).');
    await act(() => i18n.changeLanguage('ja-JP'));
    expect(text('import-error-text')).toMatch(/^同期は完了しませんでした：2 件の記録を保存できませんでした（データベースが他のプログラムにロックされています）。今回 0 件/);
    await act(() => i18n.changeLanguage('zh-CN'));
  });

  it('a cancel from the overlay during a pause stores nothing and says so', async () => {
    await openPage();
    start();
    // The pause after the first page of the first pool.
    await until(() => text('import-fetched') === '5');
    const cancel = screen.getByTestId('interaction-lock-cancel') as HTMLButtonElement;
    fireEvent.click(cancel);
    await until(finished);
    expect(text('import-cancelled')).toBe('已取消同步同步已暂停，你可以稍后重新开始同步。关闭');
    expect(w.fake.requests('charRecords')).toHaveLength(1);
    expect(await w.store.records.getGachaRecords(account.uid)).toEqual([]);
    expect(text('import-total')).toBe('0');
  });
});
