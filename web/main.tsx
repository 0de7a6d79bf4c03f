import './shell/styles/index.css';
import { bootstrap } from './shell/boot/bootstrap';
import { initI18n } from './shell/i18n';

// Translations first: every text is there at the first render.
initI18n();
void bootstrap();
