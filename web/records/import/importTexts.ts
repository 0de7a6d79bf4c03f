// The import's own notices, in three languages, outside the translation tables: pulls refused
// before the store, a store that stopped part-way, a malformed record page, and a saved token that
// belongs to another account of the same service. Pool names come from the tables.
import { FALLBACK_LANGUAGE, i18n, useTranslation } from '../../shell/i18n';
import { ownText, type OwnTexts } from '../../shell/i18n/ownTexts';
import { storageReason } from '../../shell/i18n/storageReasons';
import type { RefusedItem } from '../../store/records';

const TEXTS = {
  refusedSummary: {
    'zh-CN': '{{count}} 条记录未保存：缺少必需的字段，或字段类型不符。',
    'en-US': 'Refused and not saved: {{count}} (a required field is missing or has the wrong type).',
    'ja-JP': '{{count}} 件の記録は保存されませんでした：必須の項目が欠けているか、型が正しくありません。',
  },
  refusedMissing: {
    'zh-CN': '{{pool}} #{{seqId}}：缺少 {{field}}',
    'en-US': '{{pool}} #{{seqId}}: {{field}} missing',
    'ja-JP': '{{pool}} #{{seqId}}：{{field}} がありません',
  },
  refusedType: {
    'zh-CN': '{{pool}} #{{seqId}}：{{field}} 类型不符',
    'en-US': '{{pool}} #{{seqId}}: {{field}} has the wrong type',
    'ja-JP': '{{pool}} #{{seqId}}：{{field}} の型が正しくありません',
  },
  noSeqId: {
    'zh-CN': '（无序号）',
    'en-US': '(no id)',
    'ja-JP': '（番号なし）',
  },
  refusedMore: {
    'zh-CN': '… 另有 {{count}} 条',
    'en-US': '… and {{count}} more',
    'ja-JP': '… ほか {{count}} 件',
  },
  storeFailed: {
    'zh-CN': '同步未完成：{{unstored}} 条记录未能保存（{{reason}}）。本次已保存 {{stored}} 条新记录，下次同步会重新获取其余记录。',
    'en-US': 'The import did not finish ({{reason}}). New records saved: {{stored}}; not saved: {{unstored}}, which the next import fetches again.',
    'ja-JP': '同期は完了しませんでした：{{unstored}} 件の記録を保存できませんでした（{{reason}}）。今回 {{stored}} 件の新しい記録を保存しました。残りは次回の同期で再取得します。',
  },
  malformedPage: {
    'zh-CN': '官方接口返回的{{pool}}记录格式异常（{{field}} 不符合接口约定），本次未保存任何记录。',
    'en-US': "The operator's answer for the {{pool}} was malformed ({{field}} is not what the API promises); nothing was saved.",
    'ja-JP': '公式サーバーから返された{{pool}}の記録の形式が正しくありません（{{field}} が仕様と異なります）。今回は何も保存していません。',
  },
  tokenOfOtherAccount: {
    'zh-CN': '已保存的 Token 属于本服务的另一个账号，无法同步此账号。在账号管理中重新添加此账号即可同步，但这会替换已保存的 Token。',
    'en-US': 'The saved token belongs to another account of this service, so this account cannot be imported. Add this account again on the account page to import it; this replaces the saved token.',
    'ja-JP': '保存されているトークンはこのサービスの別のアカウントのもので、このアカウントは同期できません。アカウント管理でこのアカウントを追加し直すと同期できますが、保存中のトークンは置き換えられます。',
  },
} as const satisfies OwnTexts;

type Translate = (key: string, defaultText: string) => string;

/** A pull refused before the store, with the pool it was fetched from. */
export interface RefusedPull extends RefusedItem {
  poolType: string;
}

/** Why an import ended in an error, where the error is ours to tell. */
export type ImportProblem =
  /** `reason`: the store's own error text. */
  | { kind: 'storeFailed'; stored: number; unstored: number; reason: string }
  | { kind: 'malformedPage'; poolType: string; field: string }
  | { kind: 'tokenOfOtherAccount' };

const POOL_KEYS: Record<string, [key: string, zh: string]> = {
  E_CharacterGachaPoolType_Special: ['sync.poolTypes.characterSpecial', '干员限定池'],
  E_CharacterGachaPoolType_Standard: ['sync.poolTypes.characterStandard', '干员常驻池'],
  E_CharacterGachaPoolType_Beginner: ['sync.poolTypes.characterBeginner', '干员新手池'],
  E_WeaponGachaPoolType_All: ['sync.poolTypes.weaponAll', '武器池'],
};

/** A pool type by its table name; one without a name is shown as it came. */
export function poolName(t: Translate, poolType: string): string {
  const entry = Object.hasOwn(POOL_KEYS, poolType) ? POOL_KEYS[poolType] : undefined;
  return entry ? t(entry[0], entry[1]) : poolType;
}

/** How many refused pulls are named one by one; the rest are counted. */
export const REFUSED_NAMED = 5;

export interface ImportTexts {
  /** The notice of refused pulls: the count and why, then the first few by pool and id. */
  refused(refused: readonly RefusedPull[]): { summary: string; items: string[]; more: string | null };
  problem(problem: ImportProblem): string;
}

function importTexts(language: string, t: Translate): ImportTexts {
  const own = (name: keyof typeof TEXTS, variables?: Record<string, string | number>) => ownText(TEXTS, name, language, variables);
  return {
    refused(refused) {
      const items = refused.slice(0, REFUSED_NAMED).map((r) =>
        own(r.problem === 'missing' ? 'refusedMissing' : 'refusedType', {
          pool: poolName(t, r.poolType),
          seqId: r.seqId ?? own('noSeqId'),
          field: r.field,
        }),
      );
      const rest = refused.length - items.length;
      return { summary: own('refusedSummary', { count: refused.length }), items, more: rest > 0 ? own('refusedMore', { count: rest }) : null };
    },
    problem(problem) {
      switch (problem.kind) {
        case 'storeFailed':
          return own('storeFailed', { unstored: problem.unstored, stored: problem.stored, reason: storageReason(problem.reason, language) ?? problem.reason });
        case 'malformedPage':
          return own('malformedPage', { pool: poolName(t, problem.poolType), field: problem.field });
        case 'tokenOfOtherAccount':
          return own('tokenOfOtherAccount');
      }
    },
  };
}

/** The texts in the window's current language, for code outside React. */
export function importTextsNow(): ImportTexts {
  return importTexts(i18n.language ?? FALLBACK_LANGUAGE, (key, defaultText) =>
    i18n.isInitialized ? i18n.t(key, { defaultValue: defaultText }) : defaultText,
  );
}

/** The texts for a component, in the language it renders in. */
export function useImportTexts(): ImportTexts {
  const { t, language } = useTranslation();
  return importTexts(language, (key, defaultText) => t(key, defaultText));
}
