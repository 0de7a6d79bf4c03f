import { Check, ChevronDown, Languages } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from '../i18n';
import { Card, CardBody, CardHeader, Popover, cx } from '../ui';
import { currentLanguageOption, LANGUAGES } from './languages';
import { SettingsCardTitle } from './SettingsCardTitle';

/** The interface language of this window; the choice is not stored, every start is in zh-CN. */
export function LanguageCard() {
  const { t, language, changeLanguage } = useTranslation();
  const [open, setOpen] = useState(false);
  const [trigger, setTrigger] = useState<HTMLButtonElement | null>(null);
  const current = currentLanguageOption(language);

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
          <div role="listbox" aria-label={t('settings.language')} className="vk-lang-list">
            {LANGUAGES.map((option) => {
              const selected = option.code === current.code;
              return (
                <button
                  key={option.code}
                  type="button"
                  role="option"
                  aria-selected={selected}
                  className={cx('vk-lang-option', selected && 'vk-lang-option--current')}
                  onClick={() => {
                    setOpen(false);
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
