import { act, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { i18n, initI18n, useTranslation } from './index';

beforeAll(() => {
  initI18n();
});

afterEach(async () => {
  await act(() => i18n.changeLanguage('zh-CN'));
});

async function hookIn(language: string) {
  const hook = renderHook(() => useTranslation());
  await act(() => hook.result.current.changeLanguage(language));
  return hook.result.current;
}

describe('set-up', () => {
  it('starts in zh-CN with zh-CN as fallback, ignoring the browser language', () => {
    expect(navigator.language).not.toBe('zh-CN');
    expect(i18n.language).toBe('zh-CN');
    expect(i18n.options.fallbackLng).toEqual(['zh-CN']);
    const { result } = renderHook(() => useTranslation());
    expect(result.current.language).toBe('zh-CN');
    expect(result.current.t('nav.stats')).toBe('数据统计');
  });

  it('is set up once: a second call changes nothing', async () => {
    await act(() => i18n.changeLanguage('ja-JP'));
    expect(initI18n()).toBe(i18n);
    expect(i18n.language).toBe('ja-JP');
  });

  it('starts in zh-CN again after a reload, whatever was chosen before', async () => {
    await act(() => i18n.changeLanguage('en-US'));
    vi.resetModules();
    const reloaded = await import('./index');
    expect(reloaded.initI18n().language).toBe('zh-CN');
  });

  it('stores the choice nowhere and leaves the document language alone', async () => {
    localStorage.clear();
    sessionStorage.clear();
    document.documentElement.lang = 'zh-CN';
    const cookies = document.cookie;
    await hookIn('ja-JP');
    expect(i18n.language).toBe('ja-JP');
    expect(localStorage.length).toBe(0);
    expect(sessionStorage.length).toBe(0);
    expect(document.cookie).toBe(cookies);
    expect(document.documentElement.lang).toBe('zh-CN');
  });

  it('re-renders every component using the hook when the language changes', async () => {
    let switchTo: (code: string) => Promise<void> = async () => {};
    function Title({ id, k }: { id: string; k: string }) {
      const { t, language, changeLanguage } = useTranslation();
      switchTo = changeLanguage;
      return <span data-testid={id}>{`${language}:${t(k)}`}</span>;
    }
    render(
      <>
        <Title id="a" k="nav.settings" />
        <Title id="b" k="titlebar.close" />
      </>,
    );
    expect(screen.getByTestId('a').textContent).toBe('zh-CN:设置');
    await act(() => switchTo('ja-JP'));
    expect(screen.getByTestId('a').textContent).toBe('ja-JP:設定');
    expect(screen.getByTestId('b').textContent).toBe('ja-JP:閉じる');
  });
});

describe('lookup', () => {
  // language, key, default text (or none), expected
  const cases: [string, string, string | undefined, string][] = [
    ['zh-CN', 'nav.cloudSync', undefined, '云同步'],
    ['en-US', 'nav.cloudSync', undefined, 'Cloud Sync'],
    ['ja-JP', 'nav.cloudSync', undefined, 'クラウド同期'],
    // An empty text is a text: neither the default nor the zh-CN text shows.
    ['en-US', 'leaderboard.sixStarsUnit', '个', ''],
    ['ja-JP', 'leaderboard.offBannerUnit', '次', ''],
    ['zh-CN', 'leaderboard.sixStarsUnit', '个', '个'],
    // The table beats the call's default.
    ['zh-CN', 'updater.badgeText', 'NEW', '新'],
    ['en-US', 'updater.badgeText', 'NEW', 'NEW'],
    ['zh-CN', 'sync.lockTitle', '正在同步', '正在同步抽卡记录'],
    ['zh-CN', 'settings.licenseType', 'Apache-2.0', 'Apache License 2.0'],
    ['zh-CN', 'settings.viewLicense', '查看许可证', '查看完整许可证'],
    // A language without a table falls back to zh-CN before the default.
    ['fr-FR', 'nav.records', 'Records', '抽卡记录'],
    // Keys no table holds: the default, else the key itself.
    ['en-US', 'updater.portableDesc', '便携版不支持自动更新，请手动下载最新版本', '便携版不支持自动更新，请手动下载最新版本'],
    ['ja-JP', 'updater.portableDownloadGithub', 'GitHub 下载', 'GitHub 下载'],
    ['en-US', 'updater.portableDownloadChina', undefined, 'updater.portableDownloadChina'],
    ['zh-CN', 'sync.lockTitle.extra', '', ''],
    // A path that ends at a group is not a text.
    ['zh-CN', 'nav', undefined, 'nav'],
    ['en-US', 'stats.ui', '统计', '统计'],
  ];

  it.each(cases)('%s %s (default %j) gives %j', async (language, key, defaultText, expected) => {
    const { t } = await hookIn(language);
    expect(defaultText === undefined ? t(key) : t(key, defaultText)).toBe(expected);
  });

  it('fills placeholders in table texts with the values as text', async () => {
    const zh = await hookIn('zh-CN');
    expect(zh.t('records.page', { current: 2, total: 15 })).toBe('第 2 / 15 页');
    expect(zh.t('settings.clearCurrentDesc', { name: '阿澄', count: 0 })).toBe('清除 阿澄 的所有抽卡记录（0 条）');
    expect(zh.t('stats.ui.poolSummary.metricSpecialRight', { avg: '—' })).toBe('UP平均：— 抽');
    const en = await hookIn('en-US');
    expect(en.t('records.page', { current: 2, total: 15 })).toBe('Page 2 / 15');
    // The relative time stays Chinese in every language.
    expect(en.t('syncStatus.lastSync', { time: '刚刚' })).toBe('Synced 刚刚');
    const ja = await hookIn('ja-JP');
    expect(ja.t('syncStatus.lastSync', { time: '5 分钟前' })).toBe('5 分钟前 に同期');
  });

  it('fills placeholders in default texts too, with or without the default argument', async () => {
    const { t } = await hookIn('en-US');
    expect(t('no.such.key', '共 {{count}} 项', { count: 3 })).toBe('共 3 项');
    expect(t('no.such.key', { count: 3 })).toBe('no.such.key');
  });

  it('inserts values unescaped and never reads them as placeholders or references', async () => {
    const { t } = await hookIn('zh-CN');
    expect(t('syncStatus.lastSync', { time: '<b>"&amp;"</b>' })).toBe('同步于 <b>"&amp;"</b>');
    expect(t('syncStatus.lastSync', { time: '{{time}}' })).toBe('同步于 {{time}}');
    expect(t('syncStatus.lastSync', { time: '$t(nav.stats)' })).toBe('同步于 $t(nav.stats)');
    render(<p data-testid="markup">{t('syncStatus.lastSync', { time: '<img src=x>' })}</p>);
    expect(screen.getByTestId('markup').textContent).toBe('同步于 <img src=x>');
    expect(screen.getByTestId('markup').querySelector('img')).toBeNull();
  });

  it('nests texts of the same language for the next weapon-pool reward', async () => {
    for (const [language, expected] of [
      ['zh-CN', '补充武库箱：还差 2 次（第 10 次申领）'],
      ['en-US', 'Armory Supply Box: 2 more (Claim #10)'],
    ]) {
      const { t } = await hookIn(language);
      const reward = t('stats.ui.weaponPool.fallbackBox');
      const remaining = t('stats.ui.weaponPool.remainingSessions', { count: 2 });
      const session = t('stats.ui.weaponPool.sessionNo', { no: 10 });
      expect(t('stats.ui.weaponPool.nextRewardText', { reward, remaining, session })).toBe(expected);
    }
  });

  it('never lets a count pick a plural variant', async () => {
    i18n.addResource('en-US', 'translation', 'account.listCount_one', 'WRONG {{count}}');
    try {
      const { t } = await hookIn('en-US');
      expect(t('account.listCount', { count: 1 })).toBe('1 account(s)');
      expect(t('account.listCount', { count: 7 })).toBe('7 account(s)');
    } finally {
      delete (i18n.getResource('en-US', 'translation', 'account') as Record<string, string>).listCount_one;
    }
  });
});
