// Texts of this program's own that stand outside the translation tables (those hold the pages'
// fixed texts only): each entry gives all three languages. "{{name}}" takes a variable's value as
// plain text, as in the tables.
import { FALLBACK_LANGUAGE, i18n, useTranslation, type LanguageCode, type TranslationVariables } from './index';

export type OwnTexts<K extends string = string> = Readonly<Record<K, Readonly<Record<LanguageCode, string>>>>;

/** One entry in a language (zh-CN when the language is not one of the three). */
export function ownText<K extends string>(texts: OwnTexts<K>, name: K, language: string, variables: TranslationVariables = {}): string {
  const entry: Readonly<Record<string, string>> = texts[name];
  const text = entry[language] ?? entry[FALLBACK_LANGUAGE];
  return text.replace(/\{\{\s*([A-Za-z0-9_]+)\s*\}\}/g, (whole, key: string) => (key in variables ? String(variables[key]) : whole));
}

/** The same outside React: in the window's current language. */
export function ownTextNow<K extends string>(texts: OwnTexts<K>, name: K, variables?: TranslationVariables): string {
  return ownText(texts, name, i18n.language ?? FALLBACK_LANGUAGE, variables);
}

/** A lookup bound to the window's language; components render again when it changes. */
export function useOwnTexts<K extends string>(texts: OwnTexts<K>): (name: K, variables?: TranslationVariables) => string {
  const { language } = useTranslation();
  return (name, variables) => ownText(texts, name, language, variables);
}
