import { createRoot } from 'react-dom/client';
import { initSyncTokens } from '../../cloud';
import { prepareStatsWorker } from '../../records/stats/figuresClient';
import { initStorage } from '../../store';
import { prefetchActiveRecords } from '../../store/keptRecords';
import { App } from '../app/App';

/**
 * Start-up of the page script, once per window: the database is opened, migrated and cleaned,
 * and the cloud tokens are loaded, before the first render. A failure is logged and the pages render all the same (the store
 * tries again on its next call).
 */
export async function bootstrap(root: HTMLElement = document.getElementById('root')!): Promise<void> {
  try {
    const result = await initStorage();
    if (result.migrated) console.log('[App] 数据迁移完成:', result);
    // The start page shows the active account's statistics: their read need not wait for it,
    // nor the worker that computes them, which loads while the records are read.
    if (prefetchActiveRecords()) prepareStatsWorker();
  } catch (err) {
    console.error('[App] 存储系统初始化失败:', err);
  }
  // The cloud tokens come from the protected storage; never rejects.
  await initSyncTokens();
  createRoot(root).render(<App />);
}
