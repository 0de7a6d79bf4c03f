/** One entry of the language list. */
export interface LanguageOption {
  /** A language code the translation function knows. */
  code: string;
  /** The language's own name. */
  name: string;
  /** A flag emoji (two regional-indicator characters). */
  flag: string;
}

export const LANGUAGES: readonly LanguageOption[] = [
  { code: 'zh-CN', name: '简体中文', flag: '\u{1F1E8}\u{1F1F3}' },
  { code: 'en-US', name: 'English', flag: '\u{1F1FA}\u{1F1F8}' },
  { code: 'ja-JP', name: '日本語', flag: '\u{1F1EF}\u{1F1F5}' },
];

/** The entry of the current language, or the first entry when none matches. */
export function currentLanguageOption(code: string): LanguageOption {
  return LANGUAGES.find((l) => l.code === code) ?? LANGUAGES[0];
}
