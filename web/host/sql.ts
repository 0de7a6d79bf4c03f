import { errorText, invoke } from './core';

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

export interface SqlStatement {
  query: string;
  values: SqlValue[];
  /** Instead of `values`: the statement runs once for each of these lists, prepared once. */
  rows?: SqlValue[][];
}

let atomicCount = 0;

/**
 * All or nothing: the statements (one per call, as always) are held by the host until the last
 * has arrived and then run in one transaction. Answers each one's [rowsAffected, lastInsertId]
 * once all are stored; when one fails nothing of them stays, and the call rejects with the
 * failing statement's error (or the transaction's: busy, disk full). A statement with `rows`
 * answers the rows it changed in all.
 */
export async function sqlExecuteAll(db: string, statements: readonly SqlStatement[]): Promise<[number, number][]> {
  if (statements.length === 0) return [];
  const batch = `atomic-${Date.now()}-${++atomicCount}`;
  const answers = await Promise.allSettled(
    statements.map(({ query, values, rows }, i) =>
      invoke<[number, number]>('plugin:sql|execute', {
        db, query, values, ...(rows ? { rows } : {}), batch, atomic: true, last: i === statements.length - 1,
      }),
    ),
  );
  const failures = answers.flatMap((a) => (a.status === 'rejected' ? [a.reason as unknown] : []));
  if (failures.length > 0) {
    // The statement that failed names the error itself; the others say that they were rolled back with it.
    throw failures.find((f) => !errorText(f).startsWith('not stored: batch ')) ?? failures[0];
  }
  return answers.map((a) => (a as PromiseFulfilledResult<[number, number]>).value);
}
