// Helpers for the record store cases: ending the program gracefully, reading its database file
// and its local storage, and the page log lines it wrote.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import type { Page } from 'puppeteer-core';
import type { AppProcess } from './harness';

/** The pages' information lines (console.info) reach standard error too. */
export const PAGE_INFO_LOG = { QT_LOGGING_RULES: 'js.info=true' };

/** Where an earlier version kept its database under the program's HOME. */
export const oldDatabase = (home: string) => path.join(home, '.local/share/com.quillamar.dev/quillamar.db');

/**
 * Ends the program the way its pages do, so local storage and the database are written out; its
 * folders stay, to be read or started again.
 */
export async function exitGracefully(app: AppProcess): Promise<void> {
  const main = await app.page('main');
  // The process may end before the answer arrives.
  main.evaluate(() => window.__QLMR_HOST__!.invoke('plugin:process|exit', { code: 0 })).catch(() => {});
  const exit = await app.exited;
  if (exit.code !== 0) throw new Error(`the program exited with ${exit.code ?? exit.signal}: ${app.stderr.slice(-2000)}`);
  await app.stop({ keep: true });
}

/** One query through the sqlite3 tool; the program must not hold the file open. */
export function sqlite3(file: string, query: string): string {
  return execFileSync('sqlite3', ['-bail', file, query], { encoding: 'utf8' }).trim();
}

/** Everything the database holds, as SQL text. */
export const dump = (file: string) => sqlite3(file, '.dump');

/** The page lines of the program's standard error, without the logger's prefix. */
export function pageLines(app: AppProcess): string[] {
  return app.stderr
    .split('\n')
    .filter((l) => l.startsWith('js: '))
    .map((l) => l.slice(4));
}

/** Every local-storage entry of the profile, as a page of it sees them. */
export function localStore(page: Page): Promise<Record<string, string>> {
  return page.evaluate(() => Object.fromEntries(Object.keys(localStorage).sort().map((k) => [k, localStorage.getItem(k)!])));
}
