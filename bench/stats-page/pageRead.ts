// Bundled into the program's page by the benchmark: the store's read of both record tables through
// the SQL plugin alone, with the page's own decoding into objects keyed by column name.
import { columnsToRows, decodeCompactRows } from '../../web/host/sql';

const QUERY = (table: string) => `SELECT * FROM ${table} WHERE uid = $1 ORDER BY gacha_ts DESC, seq_id DESC`;

/** Milliseconds of the two selects, answered (`plugin`) and decoded (`read`); and the rows. */
export async function readBothTables(uid: string): Promise<{ plugin: number; read: number; rows: number }> {
  const host = window.__QLMR_HOST__!;
  const db = (await host.invoke('plugin:sql|load', { db: await host.invoke('prepare_db_path') })) as string;
  const start = performance.now();
  const answers = (await Promise.all(
    ['gacha_records', 'weapon_records'].map((table) => host.invoke('plugin:sql|select', { db, query: QUERY(table), values: [uid], compact: true })),
  )) as string[];
  const plugin = performance.now() - start;
  const rows = answers.reduce((n, text) => n + columnsToRows(decodeCompactRows(text)).length, 0);
  return { plugin, read: performance.now() - start, rows };
}
