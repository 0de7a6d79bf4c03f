import { useEffect, useState } from 'react';
import { THEME_EVENT, THEME_STORAGE_KEY, applyTheme, getInitialTheme, isTheme, type Theme } from './theme';

/**
 * The current theme. Follows switches made in this document (the theme event) and in the other
 * window (the storage notification of the shared key); a removed key or a foreign value changes
 * nothing.
 */
export function useTheme(): Theme {
  const [theme, setValue] = useState<Theme>(getInitialTheme);

  useEffect(() => {
    applyTheme(theme);
  }, [theme]);

  useEffect(() => {
    const onTheme = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      if (isTheme(detail)) setValue(detail);
    };
    const onStorage = (event: StorageEvent) => {
      if (event.key === THEME_STORAGE_KEY && isTheme(event.newValue)) setValue(event.newValue);
    };
    window.addEventListener(THEME_EVENT, onTheme);
    window.addEventListener('storage', onStorage);
    return () => {
      window.removeEventListener(THEME_EVENT, onTheme);
      window.removeEventListener('storage', onStorage);
    };
  }, []);

  return theme;
}
