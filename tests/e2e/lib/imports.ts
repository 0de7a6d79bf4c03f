// Helpers for the import cases: signing in through the account page, an import started from the
// import page and its outcome, and the pulls an account holds in the database file.
import Database from 'better-sqlite3';
import type { Page } from 'puppeteer-core';
import type { LoggedRequest } from '../fake-operator/server.mjs';
import { waitFor, type AppProcess } from './harness';
import { goTo } from './pages';

const OUTCOMES = ['import-done', 'import-error', 'import-cancelled'];

/** Puts a token into the account page's field. Typing key by key over the debugging protocol is slow; the field takes the text as a paste would. */
export async function fillToken(main: Page, token: string): Promise<void> {
  await main.$eval(
    '[data-testid="account-token-input"]',
    (input, value) => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    },
    token,
  );
}

/** Adds the account of an account token through the account page, as a user does; it becomes the active one. */
export async function signIn(main: Page, accountToken: string, uid: string): Promise<void> {
  await waitFor('the main layout', () => main.$('.vk-sidebar'));
  await main.click('.vk-sidebar a[href="/account"]');
  await waitFor('the account page', () => main.$('[data-testid="account-token-input"]'));
  await fillToken(main, accountToken);
  await main.click('[data-testid="account-add"]');
  await waitFor('the account', () => main.$(`[data-testid="account-row"][data-uid="${uid}"][data-active="true"]`));
}

/** Moves the window to the import page, entered afresh, and waits for its active account. */
export async function openImportPage(app: AppProcess): Promise<Page> {
  const main = await goTo(app, '/sync');
  await waitFor('the import page with the account', () => main.$('[data-testid="import-account"]'));
  return main;
}

/** The character and weapon rows of an account, read from the database file. */
export function storedPulls(app: AppProcess, uid: string): { char: number; weapon: number } {
  const db = new Database(app.dbFile, { readonly: true, fileMustExist: true });
  try {
    const count = (table: string) => (db.prepare(`SELECT COUNT(*) AS n FROM ${table} WHERE uid = ?`).get(uid) as { n: number }).n;
    return { char: count('gacha_records'), weapon: count('weapon_records') };
  } finally {
    db.close();
  }
}

/** The text of the element with this test id, or null when it is not shown. */
export const testIdText = (page: Page, testId: string) => page.$eval(`[data-testid="${testId}"]`, (e) => e.textContent ?? '').catch(() => null);

export const lockShown = async (page: Page) => !!(await page.$('[data-testid="interaction-lock"]'));

/** Waits for the lock of an import that was started; resolves once it is released. */
export async function waitForUnlock(page: Page, timeoutMs = 60_000): Promise<void> {
  await waitFor('the lock to be released', async () => !(await lockShown(page)), timeoutMs, 100);
}

/**
 * Starts an import from the import page and waits for its outcome panel, up to `timeoutMs`; tells
 * whether the lock was seen meanwhile, and runs `whileLocked` once when it is.
 */
export async function runImport(main: Page, whileLocked?: () => Promise<void>, timeoutMs = 60_000): Promise<{ outcome: string; lockSeen: boolean }> {
  await main.click('[data-testid="import-start"]');
  let lockSeen = false;
  const outcome = await waitFor(
    'the import to end',
    async () => {
      if (!lockSeen && (await lockShown(main))) {
        lockSeen = true;
        await whileLocked?.();
      }
      for (const id of OUTCOMES) if (await main.$(`[data-testid="${id}"]`)) return id;
      return undefined;
    },
    timeoutMs,
    100,
  );
  return { outcome, lockSeen };
}

/**
 * From now on notes in the page, in order, each pause it sleeps through that a cancel can end: a
 * timer of 500 ms or more that an abort listener follows at once, the way the import's client
 * sleeps. Answers a function that reads the pauses asked for so far (ms).
 */
export async function recordPauses(main: Page): Promise<() => Promise<number[]>> {
  await main.evaluate(() => {
    const w = window as unknown as { pausesAsked?: number[] };
    if (!w.pausesAsked) {
      const setTimer = window.setTimeout.bind(window);
      const listen = EventTarget.prototype.addEventListener;
      // The delay of the timer set last in the running task.
      let last: number | undefined;
      window.setTimeout = ((handler: TimerHandler, delay?: number, ...rest: unknown[]) => {
        last = Number(delay) || 0;
        queueMicrotask(() => (last = undefined));
        return setTimer(handler, delay, ...rest);
      }) as typeof window.setTimeout;
      EventTarget.prototype.addEventListener = function (this: EventTarget, type: string, ...rest: [EventListenerOrEventListenerObject | null, (boolean | AddEventListenerOptions)?]) {
        if (type === 'abort' && this instanceof AbortSignal && last !== undefined && last >= 500) w.pausesAsked!.push(last);
        last = undefined;
        return listen.call(this, type, ...rest);
      };
    }
    w.pausesAsked = [];
  });
  return () => main.evaluate(() => (window as unknown as { pausesAsked: number[] }).pausesAsked);
}

/** Clears the outcome panel with its button. */
export async function dismissOutcome(main: Page): Promise<void> {
  await main.click('.vk-import-panel .vk-btn--ghost');
  await waitFor('the panel to go', async () => !(await main.$(OUTCOMES.map((id) => `[data-testid="${id}"]`).join(', '))));
}

/** One line per request: the endpoint, the pool type of a character page, and whether it has a cursor. */
export function describeRequest(r: LoggedRequest): string {
  const q = new Map(r.query);
  if (r.endpoint === 'charRecords') return `char ${q.get('pool_type')!.replace('E_CharacterGachaPoolType_', '')}${q.has('seq_id') ? ` after ${q.get('seq_id')}` : ''}`;
  if (r.endpoint === 'weaponRecords') return `weapon${q.has('seq_id') ? ` after ${q.get('seq_id')}` : ''}`;
  return String(r.endpoint);
}
