// The account page's own notices, in three languages, outside the translation tables.
import type { OwnTexts } from '../../shell/i18n/ownTexts';

export const ACCOUNT_TEXTS = {
  removeFailed: {
    'zh-CN': '账号未删除：{{reason}}',
    'en-US': 'The account was not removed: {{reason}}',
    'ja-JP': 'アカウントを削除できませんでした：{{reason}}',
  },
} as const satisfies OwnTexts;
