import { Check, ChevronDown, Languages } from 'lucide-react';
import { useEffect, useState, type KeyboardEvent } from 'react';
import { useTranslation } from '../i18n';
import { Card, CardBody, CardHeader, Popover, cx } from '../ui';
import { currentLanguageOption, LANGUAGES } from './languages';
import { SettingsCardTitle } from './SettingsCardTitle';

const options = (list: HTMLElement) => Array.from(list.querySelectorAll<HTMLButtonElement>('[role="option"]'));

/** The interface language of this window; the choice is not stored, every start is in zh-CN. */
export function LanguageCard() {
  const { t, language, changeLanguage } = useTranslation();
  const [open, setOpen] = useState(false);
  const [trigger, setTrigger] = useState<HTMLButtonElement | null>(null);
  const [list, setList] = useState<HTMLDivElement | null>(null);
  const current = currentLanguageOption(language);

  // The focus enters the list on the current language when it opens.
  useEffect(() => {
    if (open && list) options(list).find((o) => o.getAttribute('aria-selected') === 'true')?.focus();
  }, [open, list]);

  // Closing from the keyboard or by a choice gives the focus back to the trigger.
  const closeToTrigger = () => {
    setOpen(false);
    trigger?.focus();
  };

  const onListKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!list) return;
    const all = options(list);
    const at = all.indexOf(document.activeElement as HTMLButtonElement);
    const move = (to: number) => {
      event.preventDefault();
      all[(to + all.length) % all.length]?.focus();
    };
    if (event.key === 'ArrowDown') move(at + 1);
    else if (event.key === 'ArrowUp') move(at - 1);
    else if (event.key === 'Home') move(0);
    else if (event.key === 'End') move(all.length - 1);
    // Tab leaves the list from the trigger, onwards or back.
    else if (event.key === 'Escape' || event.key === 'Tab') closeToTrigger();
  };

  return (
    <Card>
      <CardHeader>
        <SettingsCardTitle icon={<Languages size={18} />} tint="blue" title={t('settings.language')} desc={t('settings.languageDesc')} />
      </CardHeader>
      <CardBody>
        <button
          ref={setTrigger}
          type="button"
          className="vk-input vk-lang-trigger"
          aria-haspopup="listbox"
          aria-expanded={open}
          onClick={() => setOpen((o) => !o)}
        >
          <span className="vk-lang-flag" aria-hidden="true">
            {current.flag}
          </span>
          <span className="vk-lang-name">{current.name}</span>
          <ChevronDown size={18} className={cx('vk-lang-chevron', open && 'vk-lang-chevron--open')} aria-hidden="true" />
        </button>
        <Popover open={open} onOpenChange={setOpen} anchorEl={trigger} placement="bottom-start" matchAnchorWidth>
          <div ref={setList} role="listbox" aria-label={t('settings.language')} className="vk-lang-list" onKeyDown={onListKeyDown}>
            {LANGUAGES.map((option) => {
              const selected = option.code === current.code;
              return (
                <button
                  key={option.code}
                  type="button"
                  role="option"
                  tabIndex={-1}
                  aria-selected={selected}
                  className={cx('vk-lang-option', selected && 'vk-lang-option--current')}
                  onClick={() => {
                    closeToTrigger();
                    void changeLanguage(option.code);
                  }}
                >
                  <span className="vk-lang-flag" aria-hidden="true">
                    {option.flag}
                  </span>
                  <span className="vk-lang-name">{option.name}</span>
                  {selected && <Check size={16} className="vk-lang-check" aria-hidden="true" />}
                </button>
              );
            })}
          </div>
        </Popover>
      </CardBody>
    </Card>
  );
}
