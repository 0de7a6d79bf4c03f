export { SettingsPage } from './SettingsPage';
export { LANGUAGES, currentLanguageOption, type LanguageOption } from './languages';
