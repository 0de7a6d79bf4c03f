import { useState } from 'react';
import { useTranslation } from '../i18n';
import { LegalModal, type LegalTab } from './LegalModal';

/** The two link buttons that open the legal texts, each on its own tab. */
export function LegalLinks({ className }: { className?: string }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [tab, setTab] = useState<LegalTab>('terms');
  const show = (which: LegalTab) => {
    setTab(which);
    setOpen(true);
  };
  return (
    <span className={className}>
      <button type="button" className="vk-legal-link" onClick={() => show('terms')} data-testid="legal-terms-link">
        {t('legal.termsLink', '《用户协议》')}
      </button>
      <button type="button" className="vk-legal-link" onClick={() => show('privacy')} data-testid="legal-privacy-link">
        {t('legal.privacyLink', '《隐私政策》')}
      </button>
      <LegalModal open={open} onOpenChange={setOpen} initialTab={tab} />
    </span>
  );
}
