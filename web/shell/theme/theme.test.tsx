import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { THEME_EVENT, THEME_STORAGE_KEY, getInitialTheme, setTheme } from './theme';
import { useTheme } from './useTheme';

function fakeSystemPreference(dark: boolean | 'unsupported') {
  if (dark === 'unsupported') {
    vi.stubGlobal('matchMedia', undefined);
    return;
  }
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: query === '(prefers-color-scheme: dark)' && dark,
    media: query,
    addEventListener() {},
    removeEventListener() {},
  }));
}

/** What the browser delivers to the other document sharing the storage. */
function storageFromOtherWindow(key: string | null, newValue: string | null) {
  window.dispatchEvent(new StorageEvent('storage', { key, newValue, storageArea: window.localStorage }));
}

function Probe({ id = 'theme' }: { id?: string }) {
  return <span data-testid={id}>{useTheme()}</span>;
}

beforeEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute('data-theme');
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('getInitialTheme', () => {
  it.each([
    ['light', true, 'light'],
    ['dark', false, 'dark'],
    ['Dark', false, 'light'],
    ['Light', true, 'dark'],
    ['', true, 'dark'],
    [null, true, 'dark'],
    [null, false, 'light'],
    [null, 'unsupported', 'light'],
  ] as const)('stored %j with system dark %j gives %s', (stored, systemDark, expected) => {
    if (stored !== null) localStorage.setItem(THEME_STORAGE_KEY, stored);
    fakeSystemPreference(systemDark);
    expect(getInitialTheme()).toBe(expected);
  });

  it('stores nothing when it falls back to the system preference', () => {
    fakeSystemPreference(true);
    render(<Probe />);
    expect(screen.getByTestId('theme').textContent).toBe('dark');
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBeNull();
  });
});

describe('setTheme', () => {
  it('stores, applies and then announces the theme', () => {
    const seen: { detail: unknown; attr: string | null; stored: string | null }[] = [];
    const onTheme = (e: Event) =>
      seen.push({
        detail: (e as CustomEvent).detail,
        attr: document.documentElement.getAttribute('data-theme'),
        stored: localStorage.getItem(THEME_STORAGE_KEY),
      });
    window.addEventListener(THEME_EVENT, onTheme);
    setTheme('dark');
    window.removeEventListener(THEME_EVENT, onTheme);
    expect(seen).toEqual([{ detail: 'dark', attr: 'dark', stored: 'dark' }]);
  });

  it('still switches when the storage refuses the write', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    fakeSystemPreference(false);
    render(<Probe />);
    act(() => setTheme('dark'));
    expect(screen.getByTestId('theme').textContent).toBe('dark');
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
  });
});

describe('useTheme', () => {
  beforeEach(() => fakeSystemPreference(false));

  it('applies its first value after the first render', () => {
    localStorage.setItem(THEME_STORAGE_KEY, 'dark');
    render(<Probe />);
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
  });

  it('keeps every follower in the same document in step with a switch', () => {
    render(
      <>
        <Probe id="a" />
        <Probe id="b" />
      </>,
    );
    act(() => setTheme('dark'));
    expect([screen.getByTestId('a').textContent, screen.getByTestId('b').textContent]).toEqual(['dark', 'dark']);
    act(() => setTheme('light'));
    expect(screen.getByTestId('b').textContent).toBe('light');
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
  });

  it('ignores theme events whose detail is not a theme', () => {
    render(<Probe />);
    act(() => {
      window.dispatchEvent(new CustomEvent(THEME_EVENT, { detail: 'DARK' }));
      window.dispatchEvent(new CustomEvent(THEME_EVENT));
    });
    expect(screen.getByTestId('theme').textContent).toBe('light');
  });

  it('follows a switch made in the other window and recolours this document', () => {
    render(<Probe />);
    act(() => storageFromOtherWindow(THEME_STORAGE_KEY, 'dark'));
    expect(screen.getByTestId('theme').textContent).toBe('dark');
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
  });

  it.each<[string | null, string | null]>([
    [THEME_STORAGE_KEY, null],
    [THEME_STORAGE_KEY, 'Light'],
    ['qlmr.closeBehavior', 'light'],
    [null, null],
  ])('ignores a storage notification of key %j with value %j', (key, value) => {
    localStorage.setItem(THEME_STORAGE_KEY, 'dark');
    render(<Probe />);
    act(() => storageFromOtherWindow(key, value));
    expect(screen.getByTestId('theme').textContent).toBe('dark');
  });

  it('removes both listeners when unmounted', () => {
    const added = vi.spyOn(window, 'addEventListener');
    const removed = vi.spyOn(window, 'removeEventListener');
    const { unmount } = render(<Probe />);
    const mine = added.mock.calls.filter(([type]) => type === 'storage' || type === THEME_EVENT);
    expect(mine.map(([type]) => type).sort()).toEqual([THEME_EVENT, 'storage']);
    unmount();
    for (const [type, fn] of mine) expect(removed).toHaveBeenCalledWith(type, fn);
  });
});
