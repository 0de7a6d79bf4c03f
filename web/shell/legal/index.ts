export { LegalModal, type LegalModalProps, type LegalTab } from './LegalModal';
export { LegalLinks } from './LegalLinks';
