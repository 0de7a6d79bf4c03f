import { describe, expect, it } from 'vitest';
import { resources, LANGUAGE_CODES } from './index';

type Tree = { readonly [name: string]: string | Tree };

function flatten(tree: Tree, prefix = ''): [string, string][] {
  return Object.entries(tree).flatMap(([name, value]) => {
    const key = prefix ? `${prefix}.${name}` : name;
    return typeof value === 'string' ? [[key, value] as [string, string]] : flatten(value, key);
  });
}

const tables = Object.fromEntries(
  LANGUAGE_CODES.map((code) => [code, flatten(resources[code].translation)]),
) as Record<(typeof LANGUAGE_CODES)[number], [string, string][]>;
const zhKeys = tables['zh-CN'].map(([key]) => key);
const texts = (code: (typeof LANGUAGE_CODES)[number]) => new Map(tables[code]);

const PLACEHOLDER = /\{\{([^}]*)\}\}/g;
const variablesOf = (text: string) => [...text.matchAll(PLACEHOLDER)].map((m) => m[1]).sort();

// Every key that carries placeholders, with the variables its callers pass.
const PLACEHOLDER_KEYS: Record<string, string[]> = {
  'syncStatus.lastSync': ['time'],
  'cloudSync.cleanedRecords': ['count'],
  'cloudSync.deleteSuccess': ['accounts', 'records'],
  'account.addDesc': ['providerName'],
  'account.tokenPlaceholder': ['providerName'],
  'account.step1': ['websiteHost'],
  'account.step1Title': ['providerName'],
  'account.listCount': ['count'],
  'sync.successDetail': ['count'],
  'records.total': ['count'],
  'records.page': ['current', 'total'],
  'stats.ui.countTimes': ['count'],
  'stats.ui.currentPityLabel': ['count'],
  'stats.ui.poolSummary.subtitle': ['count'],
  'stats.ui.poolSummary.sixStarLabel': ['count'],
  'stats.ui.poolSummary.fiveStarLabel': ['count'],
  'stats.ui.poolSummary.offBannerLabel': ['count'],
  'stats.ui.poolSummary.metricSpecialLeft': ['off', 'six'],
  'stats.ui.poolSummary.metricSpecialRight': ['avg'],
  'stats.ui.poolSummary.metricWeaponLeft': ['off', 'six'],
  'stats.ui.poolSummary.metricWeaponRight': ['avg'],
  'stats.ui.poolSummary.metricStandardLeft': ['six'],
  'stats.ui.poolSummary.metricStandardRight': ['avg'],
  'stats.ui.weaponPool.totalSessions': ['count'],
  'stats.ui.weaponPool.nextRewardText': ['remaining', 'reward', 'session'],
  'stats.ui.weaponPool.remainingSessions': ['count'],
  'stats.ui.weaponPool.sessionNo': ['no'],
  'stats.ui.standardPool.nextRemaining': ['count'],
  'stats.ui.milestones.times': ['count'],
  'stats.ui.milestones.nextRemaining': ['count'],
  'stats.ui.rarityTooltip': ['count', 'pct', 'rarity'],
  'leaderboard.updatedAt': ['time'],
  'leaderboard.totalParticipants': ['count'],
  'updater.toastAvailableDesc': ['version'],
  'settings.importSuccess': ['accounts', 'records'],
  'settings.csvImportSuccess': ['charRecords', 'weaponRecords'],
  'settings.clearCurrentDesc': ['count', 'name'],
};

describe('translation tables', () => {
  it('hold the same keys in the same order in every language', () => {
    expect(zhKeys).toHaveLength(468);
    expect(new Set(zhKeys).size).toBe(468);
    for (const code of LANGUAGE_CODES) {
      expect(tables[code].map(([key]) => key), code).toEqual(zhKeys);
    }
  });

  it('group the keys as the pages expect', () => {
    const count = (prefix: string) => zhKeys.filter((key) => key.startsWith(`${prefix}.`)).length;
    const groups = [...new Set(zhKeys.map((key) => key.split('.')[0]))];
    expect(groups).toEqual([
      'app', 'nav', 'actions', 'titlebar', 'closeConfirm', 'windowBehavior', 'common', 'legal',
      'syncStatus', 'cloudSync', 'syncAuth', 'account', 'sync', 'records', 'stats', 'leaderboard',
      'about', 'updater', 'settings',
    ]);
    const expected: [string, number][] = [
      ['app', 1], ['nav', 8], ['actions', 3], ['titlebar', 4], ['closeConfirm', 7],
      ['windowBehavior', 9], ['common', 9], ['legal', 25], ['legal.terms', 8], ['legal.privacy', 12],
      ['syncStatus', 5], ['cloudSync', 58], ['syncAuth', 32], ['account', 33], ['sync', 36],
      ['sync.poolTypes', 4], ['sync.categories', 2], ['records', 37], ['stats', 98], ['stats.ui', 72],
      ['stats.ui.poolTabs', 4], ['stats.ui.poolSummary', 10], ['stats.ui.poolEmpty', 3],
      ['stats.ui.weaponPool', 13], ['stats.ui.freeSegment', 3], ['stats.ui.progress', 1],
      ['stats.ui.standardPool', 7], ['stats.ui.milestones', 8], ['stats.ui.pityPanel', 8],
      ['leaderboard', 25], ['about', 4], ['updater', 18], ['settings', 56],
    ];
    expect(expected.map(([prefix]) => [prefix, count(prefix)])).toEqual(expected);
    for (const key of zhKeys) {
      expect(key.split('.').length, key).toBeGreaterThanOrEqual(2);
      expect(key.split('.').length, key).toBeLessThanOrEqual(4);
      expect(key, key).toMatch(/^[a-z][A-Za-z0-9]*(\.[a-z][A-Za-z0-9]*)+$/);
    }
  });

  it('carry placeholders only in the keys that take variables, with the same names everywhere', () => {
    for (const code of LANGUAGE_CODES) {
      const withPlaceholders = Object.fromEntries(
        tables[code]
          .filter(([, text]) => text.includes('{{') || text.includes('}}'))
          .map(([key, text]) => [key, variablesOf(text).filter((v, i, all) => all.indexOf(v) === i)]),
      );
      expect(withPlaceholders, code).toEqual(PLACEHOLDER_KEYS);
      for (const [key, text] of tables[code]) {
        // Braces only ever come in well-formed pairs around a plain name.
        expect(text.replace(/\{\{[A-Za-z]+\}\}/g, ''), `${code} ${key}`).not.toMatch(/[{}]/);
      }
    }
  });

  it('leave out the portable-download keys, whose Chinese defaults show in every language', () => {
    for (const code of LANGUAGE_CODES) {
      const keys = tables[code].map(([key]) => key);
      for (const absent of ['updater.portableDownloadGithub', 'updater.portableDownloadChina', 'updater.portableDesc']) {
        expect(keys, `${code} ${absent}`).not.toContain(absent);
      }
    }
  });

  it('are plain one-line texts; only the prefixes end in a blank and only two units are empty', () => {
    const endsInBlank: string[] = [];
    const empty: string[] = [];
    for (const code of LANGUAGE_CODES) {
      for (const [key, text] of tables[code]) {
        expect(text, `${code} ${key}`).not.toMatch(/[\r\n\t]|<\/?[a-z!]|\$t\(|^\s/i);
        if (/\s$/.test(text)) endsInBlank.push(`${code} ${key} ${JSON.stringify(text)}`);
        if (text === '') empty.push(`${code} ${key}`);
      }
    }
    expect(endsInBlank.sort()).toEqual([
      'en-US account.securityNotePrefix "Security note: "',
      'en-US account.uidPrefix "UID: "',
      'en-US stats.ui.milestones.currentPeriod "This banner (excluding free): "',
      'ja-JP account.uidPrefix "UID: "',
      'zh-CN account.uidPrefix "UID: "',
    ]);
    expect(empty.sort()).toEqual([
      'en-US leaderboard.offBannerUnit',
      'en-US leaderboard.sixStarsUnit',
      'ja-JP leaderboard.offBannerUnit',
      'ja-JP leaderboard.sixStarsUnit',
    ]);
    expect(texts('zh-CN').get('leaderboard.sixStarsUnit')).toBe('个');
    expect(texts('zh-CN').get('leaderboard.offBannerUnit')).toBe('次');
  });

  it('tell apart what zh-CN says alike and keep the start-up texts the defaults lose to', () => {
    const rows: [string, string, string, string][] = [
      ['common.new', '新', 'NEW', 'NEW'],
      ['updater.badgeText', '新', 'NEW', 'NEW'],
      ['titlebar.close', '关闭', 'Close', '閉じる'],
      ['common.dismiss', '关闭', 'Dismiss', '閉じる'],
      ['sync.lockTitle', '正在同步抽卡记录', 'Syncing gacha records', 'ガチャ記録を同期中'],
      ['settings.licenseType', 'Apache License 2.0', 'Apache License 2.0', 'Apache License 2.0'],
      ['settings.viewLicense', '查看完整许可证', 'View Full License', 'ライセンス全文を見る'],
      ['app.title', 'Quillamar', 'Quillamar', 'Quillamar'],
    ];
    for (const [key, zh, en, ja] of rows) {
      expect([texts('zh-CN').get(key), texts('en-US').get(key), texts('ja-JP').get(key)], key).toEqual([zh, en, ja]);
    }
  });
});
