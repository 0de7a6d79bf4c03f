export { THEME_EVENT, THEME_STORAGE_KEY, applyTheme, getInitialTheme, isTheme, setTheme, type Theme } from './theme';
export { useTheme } from './useTheme';
