// Operator app tokens an earlier version left in plain local storage: the first import of each
// service reads its token from there, sends its requests with it and moves it into the keyring,
// leaving no token in local storage and none in the log.
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { start, type FakeOperator } from './fake-operator/server.mjs';
import { Display, keyringEntry, launch, waitFor, type AppProcess } from './lib/harness';
import { dismissOutcome, lockShown, runImport, storedPulls, testIdText } from './lib/imports';
import { goTo, openDatabase, seedAccount } from './lib/pages';
import { PAGE_INFO_LOG, exitGracefully, localStore } from './lib/store';

// The fake's two accounts, each with the key its service's token had in an earlier version.
const LEGACY = [
  { provider: 'hypergryph', key: 'qlmr.token', uid: '1:777', hgUid: '10001', pulls: { char: 19, weapon: 9 } },
  { provider: 'gryphline', key: 'qlmr.token.gryphline', uid: 'gryphline@2:678', hgUid: '20001', pulls: { char: 5, weapon: 0 } },
] as const;

let display: Display;
let app: AppProcess;
let main: Page;
let fake: FakeOperator;
const tokens: Record<string, string> = {};

const tokenKeys = async () => Object.keys(await localStore(main)).filter((k) => k === 'qlmr.token' || k.startsWith('qlmr.token.'));

beforeAll(async () => {
  // One page per pool keeps the imports short.
  fake = await start({ pageSize: 50 });
  display = await Display.start();
  app = await launch(display, { env: PAGE_INFO_LOG });
  main = await app.page('main');
  await main.waitForSelector('aside.vk-sidebar');
  const db = await openDatabase(app);
  for (const a of LEGACY) {
    await seedAccount(app, db, { uid: a.uid, nickName: a.provider, channelName: a.provider, hgUid: a.hgUid, provider: a.provider });
    tokens[a.provider] = fake.issueAppToken(a.provider, a.hgUid);
  }
  await main.evaluate(
    (entries, active) => {
      for (const [key, value] of entries) localStorage.setItem(key, value);
      localStorage.setItem('qlmr.activeUid', active);
    },
    LEGACY.map((a) => [a.key, tokens[a.provider]]),
    LEGACY[0].uid,
  );
  // The next start finds them as an earlier run left them.
  await exitGracefully(app);
  app = await launch(display, { dir: app.dir, home: app.home, env: PAGE_INFO_LOG });
  main = await app.page('main');
  await main.waitForSelector('aside.vk-sidebar');
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
  await fake?.stop();
});

describe('legacy plain app tokens', () => {
  it('are still in local storage only after the restart', async () => {
    expect(await tokenKeys()).toEqual(LEGACY.map((a) => a.key).sort());
    for (const a of LEGACY) expect(keyringEntry(app, `qlmr.token.${a.provider}`)).toBeNull();
  });

  it.each(LEGACY.map((a, i) => [a.provider, a.key, a, LEGACY.slice(i + 1).map((b) => b.key)] as const))(
    'the first %s import sends the token under "%s" and moves it into the keyring',
    async (_provider, _key, a, untouched) => {
      await main.evaluate((uid) => localStorage.setItem('qlmr.activeUid', uid), a.uid);
      await goTo(app, '/sync');
      await waitFor('the account on the import page', () => main.$('[data-testid="import-account"]'));
      fake.clearLog();
      const { outcome } = await runImport(main);
      expect(outcome).toBe('import-done');
      expect(await lockShown(main)).toBe(false);
      expect(await testIdText(main, 'import-done-count')).toBe(`成功获取 ${a.pulls.char + a.pulls.weapon} 条新记录`);
      expect(storedPulls(app, a.uid)).toEqual(a.pulls);

      const log = fake.requests();
      expect(log[0]).toMatchObject({ endpoint: 'u8Token', provider: a.provider, status: 200 });
      expect(JSON.parse(log[0].body)).toEqual({ uid: a.hgUid, token: tokens[a.provider] });
      expect(log.every((r) => r.provider === a.provider && r.status === 200)).toBe(true);

      expect(keyringEntry(app, `qlmr.token.${a.provider}`)).toBe(tokens[a.provider]);
      // Only this service's key went; another service's stays until its own token is read.
      expect(await tokenKeys()).toEqual(untouched);
      expect(app.stderr).not.toContain(tokens[a.provider]);
      await dismissOutcome(main);
    },
  );
});
