import { invoke } from './core';

/** A bound value: text → TEXT, integral number → INTEGER, other number → REAL, null → NULL, boolean → 1/0. */
export type SqlValue = string | number | boolean | null;
export type SqlRow = Record<string, string | number | null>;

/** Opens the database named by a "sqlite:" address (only the one prepare_db_path gives); answers its handle. */
export function sqlLoad(url: string): Promise<string> {
  return invoke<string>('plugin:sql|load', { db: url });
}

export interface ExecuteOptions {
  /**
   * Statements sent under one batch name stop at the first failure: those after it, in the order
   * sent, are refused without running. Lets a caller send many statements without awaiting each.
   */
  batch?: string;
}

/** One statement; "$1"…"$n" bind values[0]…values[n-1]. Answers [rowsAffected, lastInsertId]. */
export function sqlExecute(db: string, query: string, values: SqlValue[] = [], options: ExecuteOptions = {}): Promise<[number, number]> {
  return invoke<[number, number]>('plugin:sql|execute', options.batch ? { db, query, values, batch: options.batch } : { db, query, values });
}

/** One statement; answers the rows keyed by column name, typed by storage class. */
export function sqlSelect<T = SqlRow>(db: string, query: string, values: SqlValue[] = []): Promise<T[]> {
  return invoke<T[]>('plugin:sql|select', { db, query, values });
}
