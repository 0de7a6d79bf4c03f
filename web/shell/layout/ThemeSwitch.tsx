import { Moon, Sun } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from '../i18n';
import { setTheme, useTheme } from '../theme';
import { cx } from '../ui';

const PRESS_MS = 420;

/** The header's switch between the light and the dark theme. */
export function ThemeSwitch() {
  const { t } = useTranslation();
  const theme = useTheme();
  const [animating, setAnimating] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const toggle = () => {
    setAnimating(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setAnimating(false), PRESS_MS);
    setTheme(theme === 'dark' ? 'light' : 'dark');
  };

  return (
    <button
      type="button"
      className={cx('vk-theme-toggle', animating && 'vk-theme-toggle--animating')}
      aria-label={t('actions.toggleTheme')}
      title={t('actions.toggleTheme')}
      onClick={toggle}
    >
      <span className="vk-theme-toggle__icon" data-visible={theme === 'dark' ? 'true' : 'false'} aria-hidden="true">
        <Sun size={18} />
      </span>
      <span className="vk-theme-toggle__icon" data-visible={theme === 'light' ? 'true' : 'false'} aria-hidden="true">
        <Moon size={18} />
      </span>
    </button>
  );
}
