import { describe, expect, it } from 'vitest';
import { ownText, type OwnTexts } from './ownTexts';

const TEXTS = {
  stored: { 'zh-CN': '已保存 {{count}} 条', 'en-US': '{{count}} stored, {{ count }} in all', 'ja-JP': '{{count}} 件' },
} as const satisfies OwnTexts;

describe('own texts', () => {
  it.each([
    ['en-US', { count: 3 }, '3 stored, 3 in all'],
    ['ja-JP', { count: 0 }, '0 件'],
    ['fr-FR', { count: 7 }, '已保存 7 条'],
    ['zh-CN', {}, '已保存 {{count}} 条'],
    ['en-US', { count: '{{count}}<b>' }, '{{count}}<b> stored, {{count}}<b> in all'],
  ])('%s with %j', (language, variables, expected) => {
    expect(ownText(TEXTS, 'stored', language, variables)).toBe(expected);
  });
});
