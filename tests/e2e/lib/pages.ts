// Helpers for the page cases: seeding a history through the main window's SQL calls, moving the
// main window to a route, waiting for a page's motion to end, pressing buttons by their text, and
// answering the host's file dialogs.
import type { ElementHandle, Page } from 'puppeteer-core';
import { gachaRecordToRow, weaponRecordToRow } from '../../../web/store/records';
import type { GachaRecord, WeaponRecord } from '../../../web/store/types';
import { GACHA_INSERT, waitFor, type AppProcess, type Display } from './harness';

const ACCOUNT_INSERT = `INSERT OR REPLACE INTO accounts (uid, hg_uid, provider, channel_name, roles, added_at) VALUES ($1, $2, $3, $4, $5, $6)`;
const WEAPON_INSERT = `INSERT OR IGNORE INTO weapon_records (record_uid, uid, pool_id, pool_name, weapon_id, weapon_name, weapon_type, rarity,
  is_new, gacha_ts, seq_id, fetched_at, category) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)`;

export interface SeedChar {
  seq: number;
  poolId: string;
  poolName: string;
  name: string;
  rarity: number;
  /** Milliseconds since the epoch. */
  at: number;
  isNew?: boolean;
}

export interface SeedWeapon extends SeedChar {
  type?: string;
}

/** The database address the page uses, opened for the calls below. */
export async function openDatabase(app: AppProcess): Promise<string> {
  const [kind, url] = await app.invoke('main', 'prepare_db_path');
  if (kind !== 'ok') throw new Error(`prepare_db_path: ${String(url)}`);
  await sqlCall(app, 'load', { db: url });
  return url as string;
}

async function sqlCall(app: AppProcess, command: string, args: Record<string, unknown>): Promise<unknown> {
  const [kind, value] = await app.invoke('main', `plugin:sql|${command}`, args);
  if (kind !== 'ok') throw new Error(`plugin:sql|${command}: ${String(value)}`);
  return value;
}

export const execute = (app: AppProcess, db: string, query: string, values: unknown[] = []) => sqlCall(app, 'execute', { db, query, values });
export const select = (app: AppProcess, db: string, query: string, values: unknown[] = []) =>
  sqlCall(app, 'select', { db, query, values }) as Promise<Record<string, unknown>[]>;

export interface SeedAccount {
  /** The account key: server and role id, for the global service behind "gryphline@". */
  uid: string;
  nickName: string;
  channelName: string;
  /** The operator uid (default "hg-1"). */
  hgUid?: string;
  provider?: 'hypergryph' | 'gryphline';
}

/** Stores one account row with its one role. */
export async function seedAccount(app: AppProcess, db: string, account: SeedAccount) {
  const [serverId, roleId] = account.uid.replace(/^gryphline@/, '').split(':');
  const roles = JSON.stringify([{ serverId, roleId, nickName: account.nickName, serverName: 'S1', level: 50 }]);
  await execute(app, db, ACCOUNT_INSERT, [
    account.uid, account.hgUid ?? 'hg-1', account.provider ?? 'hypergryph', account.channelName, roles, 1_700_000_000_000,
  ]);
}

/** Stores one account with its records and makes it the active one. */
export async function seedHistory(app: AppProcess, db: string, account: SeedAccount, chars: SeedChar[], weapons: SeedWeapon[] = []) {
  await seedAccount(app, db, account);
  for (const c of chars) {
    await execute(app, db, GACHA_INSERT, [
      `${account.uid}_char_${c.seq}`, account.uid, c.poolId, c.poolName, `char_${c.seq}`, c.name, c.rarity, c.isNew ? 1 : 0, 0,
      String(c.at), String(c.seq), 1_700_000_100_000, 'character',
    ]);
  }
  for (const w of weapons) {
    await execute(app, db, WEAPON_INSERT, [
      `${account.uid}_weapon_${w.seq}`, account.uid, w.poolId, w.poolName, `wpn_${w.seq}`, w.name, w.type ?? 'sword', w.rarity,
      w.isNew ? 1 : 0, String(w.at), String(w.seq), 1_700_000_100_000, 'weapon',
    ]);
  }
  const main = await app.page('main');
  await main.evaluate((uid) => localStorage.setItem('qlmr.activeUid', uid), account.uid);
}

function insertRow(table: string, row: object): [string, unknown[]] {
  const columns = Object.keys(row);
  return [`INSERT INTO ${table} (${columns.join(', ')}) VALUES (${columns.map((_, i) => '$' + (i + 1)).join(', ')})`, Object.values(row)];
}

/**
 * Stores one account with full record objects and makes it the active one; the statements run
 * one after another in the main window's page, as the store's would.
 */
export async function seedRecords(app: AppProcess, db: string, account: SeedAccount, chars: GachaRecord[], weapons: WeaponRecord[] = []) {
  await seedAccount(app, db, account);
  const statements = [
    ...chars.map((r) => insertRow('gacha_records', gachaRecordToRow({ ...r, uid: account.uid }))),
    ...weapons.map((r) => insertRow('weapon_records', weaponRecordToRow({ ...r, uid: account.uid }))),
  ];
  const main = await app.page('main');
  await main.evaluate(
    async (url, list, uid) => {
      for (const [query, values] of list) await window.__QLMR_HOST__!.invoke('plugin:sql|execute', { db: url, query, values });
      localStorage.setItem('qlmr.activeUid', uid);
    },
    db,
    statements,
    account.uid,
  );
}

const IDLE = '.vk-page-transition[data-phase="idle"]';

/**
 * Watches the page transition from now on: the answered function resolves once a transition that
 * began after this call has ended. The router may draw a new location a while after the address
 * has changed, so an idle phase alone does not say that the new page is there.
 */
export async function watchTransition(page: Page): Promise<() => Promise<void>> {
  await page.waitForSelector(IDLE);
  const id = await page.evaluate(() => {
    const w = window as unknown as { transitionsSeen?: boolean[] };
    const seen = (w.transitionsSeen ??= []);
    const id = seen.push(false) - 1;
    const observer = new MutationObserver((records) => {
      if (!records.some((r) => (r.target as Element).classList.contains('vk-page-transition'))) return;
      seen[id] = true;
      observer.disconnect();
    });
    observer.observe(document.body, { subtree: true, attributes: true, attributeFilter: ['data-phase'] });
    return id;
  });
  return async () => {
    await page.waitForFunction(
      (n, idle) => (window as unknown as { transitionsSeen: boolean[] }).transitionsSeen[n] && document.querySelector(`.vk-page-transition:not(${idle})`) === null,
      { polling: 'mutation' },
      id,
      IDLE,
    );
  };
}

/** Moves the main window to a route the way the tray does; the page mounts afresh there. */
export async function goTo(app: AppProcess, path: string): Promise<Page> {
  const main = await app.page('main');
  await main.waitForSelector('aside.vk-sidebar');
  // Through another route first, so that the page is entered anew even when it is shown already.
  for (const p of [path === '/about' ? '/stats' : '/about', path]) {
    // A quick A → B → A keeps A on screen without entering it again: each page's transition runs
    // to its end (a route already shown has none).
    const here = await main.evaluate(() => location.pathname + location.search + location.hash);
    const entered = here === p ? undefined : await watchTransition(main);
    const [kind, err] = await app.invoke('main', 'navigate_main', { path: p });
    if (kind !== 'ok') throw new Error(String(err));
    await waitFor(`the route ${p}`, () => main.evaluate((want) => location.pathname === want, p));
    await entered?.();
    await main.waitForSelector(IDLE);
  }
  return main;
}

/**
 * Waits until the page stands still: no animation or transition with an end is running and no
 * animation-frame callback is pending (the counting numbers run on those). Endless animations are left out; the particle background draws
 * in a worker. Two frames in a row must be still, so that work a frame callback scheduled has
 * been drawn.
 */
export async function untilStill(page: Page): Promise<void> {
  await page.evaluate(async () => {
    const w = window as unknown as { framesPending?: Set<number>; nextFrame?: () => Promise<number> };
    if (!w.framesPending) {
      const pending = new Set<number>();
      const request = window.requestAnimationFrame.bind(window);
      const cancel = window.cancelAnimationFrame.bind(window);
      w.nextFrame = () => new Promise((resolve) => request(resolve));
      window.requestAnimationFrame = (callback) => {
        const id = request((t) => {
          pending.delete(id);
          callback(t);
        });
        pending.add(id);
        return id;
      };
      window.cancelAnimationFrame = (id) => {
        pending.delete(id);
        cancel(id);
      };
      w.framesPending = pending;
      // A callback asked for before now asks for its next frame through the count above.
      await w.nextFrame();
    }
    const running = () =>
      document.getAnimations().filter((a) => a.playState === 'running' && Number.isFinite(a.effect?.getComputedTiming().endTime ?? Infinity));
    for (let still = 0; still < 2; ) {
      const animations = running();
      await Promise.all(animations.map((a) => a.finished.catch(() => undefined)));
      const quiet = animations.length === 0 && w.framesPending!.size === 0;
      await w.nextFrame!();
      still = quiet ? still + 1 : 0;
    }
  });
}

/**
 * The enabled button whose text (or accessible name) is exactly the given text, once no page
 * transition moves it: a click lands where the button was measured.
 */
export async function button(page: Page, text: string): Promise<ElementHandle<HTMLButtonElement>> {
  return waitFor(`the button ${text}`, async () => {
    const handle = await page.evaluateHandle((t) => {
      if (document.querySelector('.vk-page-transition:not([data-phase="idle"])')) return null;
      for (const b of Array.from(document.querySelectorAll('button'))) {
        if (!b.disabled && (b.textContent?.trim() === t || b.getAttribute('aria-label') === t)) return b;
      }
      return null;
    }, text);
    const el = handle.asElement() as ElementHandle<HTMLButtonElement> | null;
    if (!el) await handle.dispose();
    return el ?? undefined;
  });
}

export async function textOf(page: Page, selector: string): Promise<string> {
  return page.$eval(selector, (el) => el.textContent ?? '');
}

/** Waits until the selector's text contains the given text; answers the whole text. */
export async function waitForText(page: Page, selector: string, text: string): Promise<string> {
  return waitFor(`"${text}" in ${selector}`, async () => {
    const got = await page.$eval(selector, (el) => el.textContent ?? '').catch(() => '');
    return got.includes(text) ? got : undefined;
  });
}

/**
 * Answers the file dialog the program shows next (the host's save dialog or the page's file
 * chooser): a path typed into its name field, or Escape for cancel.
 */
export async function answerFileDialog(display: Display, answer: string | null | 'accept-default') {
  const id = await waitFor('a file dialog', () => {
    let ids: string[] = [];
    try {
      ids = display.xdotool('search', '--onlyvisible', '--name', '.+').split('\n').filter(Boolean);
    } catch {
      return undefined;
    }
    return ids.find((w) => {
      try {
        const name = display.xdotool('getwindowname', w);
        return name !== '' && name !== 'Quillamar';
      } catch {
        return false;
      }
    });
  });
  // Keys sent once the dialog has the input focus reach it after its focus event: the display
  // delivers events in order.
  display.xdotool('windowfocus', '--sync', id);
  if (answer === null) {
    display.xdotool('key', 'Escape');
  } else {
    if (answer !== 'accept-default') {
      display.xdotool('key', '--clearmodifiers', 'ctrl+a');
      display.xdotool('type', '--delay', '5', answer);
    }
    display.xdotool('key', 'Return');
  }
  await waitFor('the dialog to close', () => {
    try {
      display.xdotool('getwindowname', id);
      return !display.xdotool('search', '--onlyvisible', '--name', '.+').split('\n').includes(id);
    } catch {
      return true;
    }
  });
}

/** Switches the window's language on the settings page, as a user does (the choice is not stored). */
export async function chooseLanguage(app: AppProcess, name: '简体中文' | 'English' | '日本語'): Promise<Page> {
  const main = await goTo(app, '/settings');
  await main.click('.vk-lang-trigger');
  const option = await main.waitForSelector(`::-p-xpath(//button[@role="option"][.//span[text()="${name}"]])`);
  await option!.click();
  await waitFor(`the language ${name}`, async () => (await textOf(main, '.vk-lang-trigger')).includes(name));
  return main;
}

/** Brings the window to a theme with the header's switch. */
export async function switchTheme(main: Page, theme: 'light' | 'dark'): Promise<void> {
  const now = () => main.evaluate(() => document.documentElement.dataset.theme);
  if ((await now()) !== theme) await main.click('.vk-theme-toggle');
  await waitFor(`the ${theme} theme`, async () => (await now()) === theme);
  // Once the whole window's cross-fade has ended.
  await untilStill(main);
}
