import { createRoot } from 'react-dom/client';
import { initStorage } from '../../store';
import { App } from '../app/App';

/**
 * Start-up of the page script, once per window: the database is opened, migrated and cleaned
 * before the first render. A failure is logged and the pages render all the same (the store
 * tries again on its next call).
 */
export async function bootstrap(root: HTMLElement = document.getElementById('root')!): Promise<void> {
  try {
    const result = await initStorage();
    if (result.migrated) console.log('[App] 数据迁移完成:', result);
  } catch (err) {
    console.error('[App] 存储系统初始化失败:', err);
  }
  createRoot(root).render(<App />);
}
