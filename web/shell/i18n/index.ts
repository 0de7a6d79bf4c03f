/**
 * Translations of the main window's pages.
 *
 * Entry points:
 * - `initI18n()`: sets the translations up. Call it once per page load, before storage
 *   initialisation and the first render. It is synchronous: the three tables are compiled in, so
 *   every text is there at the first render. Later calls return the same instance unchanged.
 * - `useTranslation()`: hook for page components, called with no arguments. Returns
 *   - `t(key, default?, variables?)`: either optional argument may be left out, so
 *     `t(key, variables)` works too. Lookup: the current language's table, then the zh-CN table,
 *     then the default text, then the key itself. An empty table text is a text. "{{name}}"
 *     placeholders, in table and default texts alike, take the variable's value as plain text
 *     (no escaping: React renders it as text). A `count` variable is only a value.
 *   - `language`: the current language code;
 *   - `changeLanguage(code)`: switches this window; every component using the hook renders again.
 * - `LANGUAGE_CODES`, `FALLBACK_LANGUAGE`, `resources`, and `i18n` (the instance itself).
 *
 * Every start is in zh-CN: nothing detects the system's language and the choice is never stored,
 * and the document's own language attribute is left alone.
 */
import i18next from 'i18next';
import type { TOptions } from 'i18next';
import { useCallback, useMemo } from 'react';
import { initReactI18next, useTranslation as useI18nextTranslation } from 'react-i18next';
import zhCN from './locales/zh-CN';
import enUS from './locales/en-US';
import jaJP from './locales/ja-JP';

export const LANGUAGE_CODES = ['zh-CN', 'en-US', 'ja-JP'] as const;
export type LanguageCode = (typeof LANGUAGE_CODES)[number];
export const FALLBACK_LANGUAGE: LanguageCode = 'zh-CN';

export const resources = {
  'zh-CN': { translation: zhCN },
  'en-US': { translation: enUS },
  'ja-JP': { translation: jaJP },
} as const;

export type TranslationVariables = Record<string, string | number>;

export interface TranslateFunction {
  (key: string, defaultText?: string, variables?: TranslationVariables): string;
  (key: string, variables: TranslationVariables): string;
}

export const i18n = i18next.createInstance();

// Variables go in as `replace` so that none of their names (count, context, lng, ns, ...) is taken
// as a lookup option: a count must never pick another text.
function lookupOptions(a?: string | TranslationVariables, b?: TranslationVariables): TOptions {
  const options: TOptions = { replace: (typeof a === 'object' ? a : b) ?? {} };
  if (typeof a === 'string') options.defaultValue = a;
  return options;
}

export function initI18n(): typeof i18n {
  if (i18n.isInitialized) return i18n;
  i18n.use(initReactI18next).init({
    resources,
    lng: FALLBACK_LANGUAGE,
    fallbackLng: FALLBACK_LANGUAGE,
    load: 'currentOnly',
    ns: ['translation'],
    defaultNS: 'translation',
    keySeparator: '.',
    nsSeparator: false,
    returnNull: false,
    returnEmptyString: true,
    initAsync: false,
    interpolation: { escapeValue: false },
    // A path that ends at a group is no text: it falls through to the default or the key.
    returnedObjectHandler: (key: string, _value: unknown, options: TOptions) =>
      i18n.services.interpolator.interpolate(
        typeof options.defaultValue === 'string' ? options.defaultValue : key,
        (options.replace as object | undefined) ?? {},
        i18n.language,
        {},
      ),
    react: { useSuspense: false, bindI18n: 'languageChanged' },
  });
  return i18n;
}

// Bound to this instance rather than to whichever one registered itself last.
const HOOK_OPTIONS = { i18n };

export function useTranslation() {
  const { t: fixedT, i18n: instance } = useI18nextTranslation(undefined, HOOK_OPTIONS);
  const t = useMemo<TranslateFunction>(
    () =>
      ((key: string, a?: string | TranslationVariables, b?: TranslationVariables) =>
        fixedT(key, lookupOptions(a, b))) as TranslateFunction,
    [fixedT],
  );
  const changeLanguage = useCallback(
    async (code: string): Promise<void> => {
      await instance.changeLanguage(code);
    },
    [instance],
  );
  return { t, language: instance.language, changeLanguage };
}
