import { describe, expect, it } from 'vitest';
import { freshStoreEachTest } from './testing/freshStore';

const t = freshStoreEachTest();

describe('settings', () => {
  it('reads stored values strictly and writes them with one notification each', () => {
    const st = t.s.settings;
    expect([st.getAccountProviderPreference(), st.getActiveUid(), st.getCloseBehavior(), st.getSidebarCollapsed()]).toEqual(['hypergryph', null, null, false]);
    localStorage.setItem('qlmr.accountProvider', 'GRYPHLINE');
    localStorage.setItem('qlmr.closeBehavior', 'ask');
    localStorage.setItem('qlmr.sidebarCollapsed', 'true');
    expect([st.getAccountProviderPreference(), st.getCloseBehavior(), st.getSidebarCollapsed()]).toEqual(['hypergryph', null, true]);

    st.setAccountProviderPreference('gryphline');
    st.setActiveUid('1:777');
    st.setCloseBehavior('exit');
    st.setSidebarCollapsed(true);
    expect([st.getAccountProviderPreference(), st.getActiveUid(), st.getCloseBehavior(), localStorage.getItem('qlmr.sidebarCollapsed')]).toEqual(['gryphline', '1:777', 'exit', '1']);
    st.setSidebarCollapsed(false);
    st.clearActiveUid();
    st.clearCloseBehavior();
    expect([localStorage.getItem('qlmr.sidebarCollapsed'), st.getActiveUid(), st.getCloseBehavior()]).toEqual(['0', null, null]);
    expect(t.changes.seen.map((d) => [d.reason, d.keys])).toEqual([
      ['setAccountProviderPreference', ['qlmr.accountProvider']],
      ['setActiveUid', ['qlmr.activeUid']],
      ['setCloseBehavior', ['qlmr.closeBehavior']],
      ['setSidebarCollapsed', ['qlmr.sidebarCollapsed']],
      ['setSidebarCollapsed', ['qlmr.sidebarCollapsed']],
      ['clearActiveUid', ['qlmr.activeUid']],
      ['clearCloseBehavior', ['qlmr.closeBehavior']],
    ]);
    expect(t.changes.seen.every((d) => typeof d.at === 'number' && d.at > 0)).toBe(true);
  });

  it('lets an unsubscribed listener go', async () => {
    const events = await import('./events');
    const got: string[] = [];
    const stop = events.subscribeStorageChange((d) => got.push(d.reason));
    events.notifyStorageChange({ reason: 'manualRefresh' });
    stop();
    events.notifyStorageChange({ reason: 'manualRefresh' });
    expect(got).toEqual(['manualRefresh']);
    expect(t.changes.seen[0]).not.toHaveProperty('keys');
  });
});

describe('app tokens', () => {
  it('keeps tokens only in the vault, per provider', async () => {
    await t.s.tokens.saveAppToken('gryphline', 'tok-g');
    expect(t.s.sql.vault.get('qlmr.token.gryphline')).toBe('tok-g');
    expect(await t.s.tokens.getAppToken('gryphline')).toBe('tok-g');
    expect(await t.s.tokens.getAppToken('hypergryph')).toBeNull();
    expect(t.changes.seen.map((d) => [d.reason, d.keys])).toEqual([['saveAppToken', ['qlmr.token.gryphline']]]);
    expect(Object.keys(localStorage)).toEqual([]);
  });

  it('moves a legacy plain token into the vault and removes both plain keys', async () => {
    localStorage.setItem('qlmr.token', 'legacy');
    expect(await t.s.tokens.getAppToken('gryphline')).toBeNull();
    expect(await t.s.tokens.getAppToken('hypergryph')).toBe('legacy');
    expect(t.s.sql.vault.get('qlmr.token.hypergryph')).toBe('legacy');
    expect(Object.keys(localStorage)).toEqual([]);

    localStorage.setItem('qlmr.token.gryphline', 'g-legacy');
    expect(await t.s.tokens.getAppToken('gryphline')).toBe('g-legacy');
    expect(localStorage.getItem('qlmr.token.gryphline')).toBeNull();
  });

  it('prefers the per-provider legacy key and leaves it in place when the vault write fails', async () => {
    localStorage.setItem('qlmr.token', 'older');
    localStorage.setItem('qlmr.token.hypergryph', 'newer');
    t.s.sql.host.handle('plugin:vault|set', () => {
      throw 'secret store locked';
    });
    await expect(t.s.tokens.getAppToken('hypergryph')).rejects.toBe('secret store locked');
    expect(localStorage.getItem('qlmr.token.hypergryph')).toBe('newer');
    expect(localStorage.getItem('qlmr.token')).toBe('older');
    await expect(t.s.tokens.saveAppToken('hypergryph', 'x')).rejects.toBe('secret store locked');
    expect(t.changes.seen).toEqual([]);
  });

  it('saving removes legacy plain keys of that provider only', async () => {
    localStorage.setItem('qlmr.token', 'a');
    localStorage.setItem('qlmr.token.hypergryph', 'b');
    localStorage.setItem('qlmr.token.gryphline', 'c');
    await t.s.tokens.saveAppToken('hypergryph', 'fresh');
    expect(Object.keys(localStorage)).toEqual(['qlmr.token.gryphline']);
    expect(await t.s.tokens.getAppToken('hypergryph')).toBe('fresh');
  });
});
