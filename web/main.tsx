import { createRoot } from 'react-dom/client';
import { currentLabel } from './host/core';
import './styles.css';

// Until the page shell lands: shows which window this is and where it stands.
function Root() {
  return (
    <main data-testid="boot-root">
      <p data-testid="window-label">{currentLabel()}</p>
      <p data-testid="window-path">{window.location.pathname}</p>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(<Root />);
