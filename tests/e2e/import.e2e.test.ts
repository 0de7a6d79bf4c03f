// The import in the running program against the fake operator: a first import stores every pull,
// the next ones only what is new, with the documented request order and pauses; a cancel stores
// nothing; the failures show their fixed texts.
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeCharRecords, makeWeaponRecords, start, type FakeOperator } from './fake-operator/server.mjs';
import { Display, launch, sleep, waitFor, type AppProcess } from './lib/harness';
import { describeRequest, dismissOutcome, lockShown, recordPauses, runImport as startAndWait, signIn, storedPulls, testIdText } from './lib/imports';

const UID = '1:777';
// The fake's account 10001: 12 special, 7 standard, 0 beginner and 9 weapon pulls, 5 to a page.
const FIRST = { char: 19, weapon: 9 };
// This run's deadline for one whole HTTP answer (the release build has 60 s).
const DEADLINE_MS = 8000;
// How long a case waits for a request to end: short of the host's 30 s idle limit and of the
// release build's deadline, so that within it only this run's deadline can end one.
const PATIENCE_MS = 25_000;

let display: Display;
let app: AppProcess;
let main: Page;
let fake: FakeOperator;

beforeAll(async () => {
  fake = await start();
  display = await Display.start();
  app = await launch(display, { env: { QLMR_E2E_HTTP_DEADLINE_MS: String(DEADLINE_MS) } });
  main = await app.page('main');
  // Signed in through the account page, as a user does.
  await signIn(main, 'e2e-account-token-hypergryph', UID);
  await main.click('.vk-sidebar a[href="/sync"]');
  await waitFor('the import page with the account', () => main.$('[data-testid="import-account"]'));
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
  await fake?.stop();
});

const stored = () => storedPulls(app, UID);
const text = (testId: string) => testIdText(main, testId);
const locked = () => lockShown(main);
const dismiss = () => dismissOutcome(main);

/** Starts an import with an empty request log and waits for its outcome; the lock is gone then. */
async function runImport(whileLocked?: () => Promise<void>, timeoutMs?: number): Promise<{ outcome: string; lockSeen: boolean }> {
  fake.clearLog();
  const result = await startAndWait(main, whileLocked, timeoutMs);
  expect(await locked()).toBe(false);
  return result;
}

describe('imports', () => {
  it('a first import stores every pull of the four pools, in the documented order and pauses, under the lock that takes the pointer', async () => {
    expect(await text('import-total')).toBe('0');
    const pausesAsked = await recordPauses(main);
    const { outcome, lockSeen } = await runImport(async () => {
      expect(await text('interaction-lock-title')).toBe('正在同步抽卡记录');
      // The layer takes the pointer: the sidebar cannot be reached.
      await main.click('.vk-sidebar a[href="/stats"]');
      expect(new URL(main.url()).pathname).toBe('/sync');
    });
    expect(outcome).toBe('import-done');
    expect(lockSeen).toBe(true);
    expect(await text('import-done-count')).toBe('成功获取 28 条新记录');
    expect(await text('import-done-split')).toBe('干员记录: 19武器记录: 9');
    expect(stored()).toEqual(FIRST);
    await waitFor('the local totals', async () => (await text('import-total')) === '28');
    expect([await text('import-char-total'), await text('import-weapon-total')]).toEqual(['19', '9']);

    const log = fake.requests();
    expect(log.map(describeRequest)).toEqual([
      'u8Token',
      'char Special',
      'char Special after 1007',
      'char Special after 1002',
      'char Standard',
      'char Standard after 2002',
      'char Beginner',
      'weapon',
      'weapon after 5004',
    ]);
    expect(log.every((r) => r.status === 200)).toBe(true);
    expect(JSON.parse(log[0].body)).toEqual({ uid: '10001', token: fake.issuedAppTokens('hypergryph')[0] });
    const u8Token = fake.issuedU8Tokens('hypergryph')[0];
    expect(log[2].query).toEqual([
      ['lang', 'zh-cn'],
      ['token', u8Token],
      ['server_id', '1'],
      ['pool_type', 'E_CharacterGachaPoolType_Special'],
      ['seq_id', '1007'],
    ]);
    expect(log[8].query).toEqual([
      ['lang', 'zh-cn'],
      ['token', u8Token],
      ['server_id', '1'],
      ['seq_id', '5004'],
    ]);

    // The pause the page asked for before each page after the first, which follows the
    // record-access token at once; the fake saw at least that long pass from the answer before
    // to the request.
    const pauses: [number, number][] = [
      [800, 1500],
      [800, 1500],
      [1500, 2500], // Special → Standard
      [800, 1500],
      [1500, 2500], // Standard → Beginner
      [2000, 2000], // characters → weapons
      [800, 1500],
    ];
    const asked = await pausesAsked();
    expect(asked).toHaveLength(pauses.length);
    asked.forEach((pause, i) => {
      const before = `pause before ${describeRequest(log[i + 2])}`;
      expect(pause, before).toBeGreaterThanOrEqual(pauses[i][0]);
      expect(pause, before).toBeLessThanOrEqual(pauses[i][1]);
      expect(log[i + 2].at - log[i + 1].answeredAt!, before).toBeGreaterThanOrEqual(pause - 1);
    });
    await dismiss();
  });

  it('a second import stores nothing new and asks only the first page of each pool', async () => {
    const { outcome } = await runImport();
    expect(outcome).toBe('import-done');
    expect(await text('import-done-count')).toBe('成功获取 0 条新记录');
    expect(fake.requests().map(describeRequest)).toEqual(['u8Token', 'char Special', 'char Standard', 'char Beginner', 'weapon']);
    expect(stored()).toEqual(FIRST);
    await dismiss();
  });

  it('new pulls on the server arrive in a third import', async () => {
    const lastTs = 1_770_000_000_000;
    fake.addRecords('hypergryph', '10001', '1', 'E_CharacterGachaPoolType_Special', makeCharRecords('E_CharacterGachaPoolType_Special', 2, { firstSeqId: 1100, lastTs }));
    fake.addRecords('hypergryph', '10001', '1', 'E_CharacterGachaPoolType_Beginner', makeCharRecords('E_CharacterGachaPoolType_Beginner', 1, { firstSeqId: 3000, lastTs }));
    fake.addRecords('hypergryph', '10001', '1', 'weapon', makeWeaponRecords(1, { firstSeqId: 5100, lastTs }));
    const { outcome } = await runImport();
    expect(outcome).toBe('import-done');
    expect(await text('import-done-count')).toBe('成功获取 4 条新记录');
    expect(await text('import-done-split')).toBe('干员记录: 3武器记录: 1');
    expect(fake.requests().map(describeRequest)).toEqual(['u8Token', 'char Special', 'char Standard', 'char Beginner', 'weapon']);
    expect(stored()).toEqual({ char: FIRST.char + 3, weapon: FIRST.weapon + 1 });
    await waitFor('the local totals', async () => (await text('import-total')) === '32');
    await dismiss();
  });

  it('a cancel during a pause stores nothing, and nothing more is asked', async () => {
    fake.addRecords('hypergryph', '10001', '1', 'E_CharacterGachaPoolType_Standard', makeCharRecords('E_CharacterGachaPoolType_Standard', 3, { firstSeqId: 2100, lastTs: 1_780_000_000_000 }));
    const before = stored();
    fake.clearLog();
    // Escape once the Special pool has reported its end: the pause before the Standard pool (at
    // least 1.5 s) has begun. Pressed from inside the page, where the moment is known.
    await main.evaluate(() => {
      const observer = new MutationObserver(() => {
        if (document.querySelector('[data-testid="import-pool"]')?.textContent !== '干员限定池') return;
        observer.disconnect();
        (window as unknown as { escapeAt: number }).escapeAt = Date.now();
        document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
      });
      observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    await main.click('[data-testid="import-start"]');
    await waitFor('the cancelled state', () => main.$('[data-testid="import-cancelled"]'));
    expect(await text('import-cancelled')).toContain('已取消同步同步已暂停，你可以稍后重新开始同步。');
    expect(await locked()).toBe(false);
    const escapeAt = await main.evaluate(() => (window as unknown as { escapeAt: number }).escapeAt);
    expect(escapeAt).toBeGreaterThan(fake.requests('charRecords')[0].answeredAt!);
    // Nothing marks a request that is not sent: past the end of the pause, when the next would be.
    await sleep(2600);
    expect(fake.requests().map(describeRequest)).toEqual(['u8Token', 'char Special']);
    expect(stored()).toEqual(before);
    await dismiss();
  });
});

describe('failures', () => {
  const failed = async (expected: string, timeoutMs?: number) => {
    const before = stored();
    const { outcome } = await runImport(undefined, timeoutMs);
    expect(outcome).toBe('import-error');
    expect(await text('import-error-text')).toBe(expected);
    expect(stored()).toEqual(before);
    // Retry only clears the panel.
    const asked = fake.requests().length;
    await dismiss();
    expect(fake.requests()).toHaveLength(asked);
  };

  it('risk control shows its fixed text', async () => {
    fake.fault('u8Token', { kind: 'riskControl', status: 404 }, { times: 1 });
    await failed('官方接口请求过于频繁，已触发风控/请求超限。请稍后再试，并避免短时间内多次同步拉取数据，否则可能持续被限制。');
    expect(fake.requests().map(describeRequest)).toEqual(['u8Token']);
  });

  it('an answer that trickles ends in the network text at the deadline, and a cancel meanwhile then completes', async () => {
    // One byte every 2 s, head included: the idle limit never fires and the whole answer would
    // take many minutes; the program breaks it off at the deadline for the whole answer.
    fake.fault('charRecords', { kind: 'trickle' }, { times: 1 });
    const started = Date.now();
    await failed('网络连接失败，请检查网络设置', PATIENCE_MS);
    expect(Date.now() - started).toBeGreaterThanOrEqual(DEADLINE_MS - 300);
    const [first] = fake.requests('charRecords');
    await waitFor('the trickle to be broken off', () => first.aborted);

    fake.fault('charRecords', { kind: 'trickle' }, { times: 1 });
    fake.clearLog();
    await main.click('[data-testid="import-start"]');
    const second = await fake.waitForRequest((r) => r.endpoint === 'charRecords');
    await main.keyboard.press('Escape');
    await waitFor('the lock to say it is cancelling', async () => (await text('interaction-lock'))?.includes('正在取消...'));
    // The cancel waits for the request in flight, which the deadline ends.
    await waitFor('the cancelled state', () => main.$('[data-testid="import-cancelled"]'), PATIENCE_MS);
    await waitFor('the trickle to be broken off', () => second.aborted);
    expect(await locked()).toBe(false);
    expect(fake.requests().map(describeRequest)).toEqual(['u8Token', 'char Special']);
    await dismiss();
  });

  it('an expired credential shows its fixed text', async () => {
    fake.expireTokens('hypergryph');
    await failed('账号凭证已失效，请重新添加 Token 后再同步');
  });

  it('a refused connection shows the network text', async () => {
    await fake.stop();
    await failed('网络连接失败，请检查网络设置');
  });
});
