// The settings page's own texts beyond the translation tables: what an import refused, and why a
// store failure wrote nothing.
import type { ImportRefusal, ImportRefusals } from '../../store';
import { ownText, type OwnTexts } from '../i18n/ownTexts';
import { storageReason } from '../i18n/storageReasons';

const TEXTS = {
  account: { 'zh-CN': '第 {{at}} 个账号', 'en-US': 'account {{at}}', 'ja-JP': '{{at}} 番目のアカウント' },
  character: { 'zh-CN': '第 {{at}} 条角色记录', 'en-US': 'character record {{at}}', 'ja-JP': '{{at}} 番目のキャラクター記録' },
  weapon: { 'zh-CN': '第 {{at}} 条武器记录', 'en-US': 'weapon record {{at}}', 'ja-JP': '{{at}} 番目の武器記録' },
  line: { 'zh-CN': '第 {{at}} 行', 'en-US': 'line {{at}}', 'ja-JP': '{{at}} 行目' },
  missing: { 'zh-CN': '{{entry}}缺少 {{field}}', 'en-US': '{{entry}}: {{field}} is missing', 'ja-JP': '{{entry}}：{{field}} がありません' },
  type: { 'zh-CN': '{{entry}}的 {{field}} 类型错误', 'en-US': '{{entry}}: {{field}} has the wrong type', 'ja-JP': '{{entry}}：{{field}} の型が正しくありません' },
  cells: { 'zh-CN': '{{entry}}列数不足', 'en-US': '{{entry}} has too few cells', 'ja-JP': '{{entry}}：列が足りません' },
  category: { 'zh-CN': '{{entry}}的类别未知', 'en-US': '{{entry}} has an unknown category', 'ja-JP': '{{entry}}：不明なカテゴリです' },
  parse: { 'zh-CN': '{{entry}}解析失败', 'en-US': '{{entry}} cannot be read', 'ja-JP': '{{entry}}：読み取れません' },
  separator: { 'zh-CN': '；', 'en-US': '; ', 'ja-JP': '；' },
  more: { 'zh-CN': '……另有 {{count}} 条', 'en-US': '… {{count}} more', 'ja-JP': '…ほか {{count}} 件' },
  refused: {
    'zh-CN': '{{count}} 条未导入：{{reasons}}',
    'en-US': '{{count}} not imported: {{reasons}}',
    'ja-JP': '{{count}} 件はインポートされませんでした：{{reasons}}',
  },
  storeFailed: {
    'zh-CN': '导入失败：{{reason}}。未写入任何数据。',
    'en-US': 'Import failed: {{reason}}. Nothing was written.',
    'ja-JP': 'インポートに失敗しました：{{reason}}。何も書き込まれていません。',
  },
  clearFailed: {
    'zh-CN': '清除失败：{{reason}}',
    'en-US': 'Clearing failed: {{reason}}',
    'ja-JP': '消去に失敗しました：{{reason}}',
  },
  unexpected: {
    'zh-CN': '发生意外错误，请重试',
    'en-US': 'an unexpected error occurred, please try again',
    'ja-JP': '予期しないエラーが発生しました。もう一度お試しください',
  },
} as const satisfies OwnTexts;

export function refusalText(refusal: ImportRefusal, language: string): string {
  const entry = ownText(TEXTS, refusal.entry, language, { at: refusal.at });
  return ownText(TEXTS, refusal.problem, language, { entry, field: refusal.field ?? '' });
}

/** The warning line of an import that refused entries: how many, the first reasons, how many more. */
export function refusalsLine({ refused, reasons }: ImportRefusals, language: string): string | null {
  if (refused === 0) return null;
  const parts = reasons.map((r) => refusalText(r, language));
  if (refused > reasons.length) parts.push(ownText(TEXTS, 'more', language, { count: refused - reasons.length }));
  return ownText(TEXTS, 'refused', language, { count: refused, reasons: parts.join(ownText(TEXTS, 'separator', language)) });
}

/** An import that failed at the store: the storage reason and that nothing was written; null otherwise. */
export function importStoreFailure(err: unknown, language: string): string | null {
  const reason = storageReason(err, language);
  return reason === null ? null : ownText(TEXTS, 'storeFailed', language, { reason });
}

/** Why clearing the records failed, for the confirmation that stays open. */
export function clearFailure(err: unknown, language: string): string {
  const reason = storageReason(err, language) ?? ownText(TEXTS, 'unexpected', language);
  return ownText(TEXTS, 'clearFailed', language, { reason });
}
