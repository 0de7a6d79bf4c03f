export { LegalModal, type LegalModalProps, type LegalTab } from './LegalModal';
