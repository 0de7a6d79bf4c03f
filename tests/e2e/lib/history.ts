// The program with the small history that reaches every view of the statistics page.
import { historyChars, historyWeapons, HISTORY_UID } from '../../../web/records/stats/testing/historyFixture';
import { launch, type AppProcess, type Display } from './harness';
import { openDatabase, seedRecords } from './pages';

export { historyChars, historyWeapons, HISTORY_UID };

/** The account the history is stored under. */
export const HISTORY_ACCOUNT = { uid: HISTORY_UID, nickName: '旅人', channelName: '官服' };

/** Starts the program with this history as the active account's, once the statistics page shows it. */
export async function launchWithHistory(display: Display): Promise<AppProcess> {
  const app = await launch(display);
  const main = await app.page('main');
  await main.waitForSelector('aside.vk-sidebar');
  const db = await openDatabase(app);
  await seedRecords(app, db, HISTORY_ACCOUNT, historyChars, historyWeapons);
  await main.reload();
  await main.waitForSelector('.vk-stats');
  return app;
}
