// The colour theme: chosen once per document, stored in the shared local storage (so both windows
// see it) and applied as the document element's data-theme attribute, on which every theme rule keys.

export type Theme = 'light' | 'dark';

export const THEME_STORAGE_KEY = 'qlmr.theme';
/** Window event for the other theme followers of the same document; its detail is the new theme. */
export const THEME_EVENT = 'qlmr:theme';

export function isTheme(value: unknown): value is Theme {
  return value === 'light' || value === 'dark';
}

function readStoredTheme(): Theme | null {
  try {
    const stored = window.localStorage.getItem(THEME_STORAGE_KEY);
    return isTheme(stored) ? stored : null;
  } catch {
    return null;
  }
}

function systemPrefersDark(): boolean {
  if (typeof window.matchMedia !== 'function') return false;
  try {
    return window.matchMedia('(prefers-color-scheme: dark)').matches;
  } catch {
    return false;
  }
}

/** The stored choice; without one the system's colour preference (read now, not followed). */
export function getInitialTheme(): Theme {
  return readStoredTheme() ?? (systemPrefersDark() ? 'dark' : 'light');
}

export function applyTheme(theme: Theme): void {
  document.documentElement.setAttribute('data-theme', theme);
}

export function setTheme(theme: Theme): void {
  try {
    window.localStorage.setItem(THEME_STORAGE_KEY, theme);
  } catch (err) {
    // The switch still works for this session when the storage refuses the write.
    console.warn('[theme] Failed to store theme:', err);
  }
  applyTheme(theme);
  window.dispatchEvent(new CustomEvent<Theme>(THEME_EVENT, { detail: theme }));
}
