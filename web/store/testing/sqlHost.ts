// A fake host whose SQL plugin runs on real SQLite (better-sqlite3) with the plugin's contract:
// "$n" binds values[n-1], integral numbers bind as INTEGER, booleans as 1/0, one statement per
// call, execute answers [rowsAffected, lastInsertId], errors are SQLite's message as text, and an
// atomic batch is held until its last statement and then run in one transaction. The vault keeps
// its entries in memory.
import Database from 'better-sqlite3';
import { installFakeHost, type FakeHost } from '../../host/testing';

export interface SqlHost {
  host: FakeHost;
  /** The SQLite connection behind the plugin (opened on the first load). */
  readonly db: Database.Database;
  vault: Map<string, string>;
  /** Every statement the plugin ran, in order. */
  statements: { query: string; values: unknown[] }[];
  /** When set, a statement for which it returns a text fails with that text instead of running. */
  fault: ((query: string, values: unknown[]) => string | undefined) | null;
  uninstall(): void;
}

export interface SqlHostOptions {
  /** The database file; an in-memory database by default. */
  file?: string;
  /** Runs against the connection before the pages see it (an existing database's content). */
  seed?: (db: Database.Database) => void;
}

const VAULT_NAMES = new Set(['qlmr.token.hypergryph', 'qlmr.token.gryphline', 'qlmr.cloud.accessToken', 'qlmr.cloud.refreshToken']);

function bindValue(value: unknown): bigint | number | string | null {
  if (value === null || value === undefined) return null;
  if (typeof value === 'boolean') return value ? 1n : 0n;
  if (typeof value === 'number') return Number.isInteger(value) ? BigInt(value) : value;
  if (typeof value === 'string') return value;
  throw new Error(`unsupported value ${JSON.stringify(value)}`);
}

function bindAll(values: unknown[]): [Record<string, unknown>] | [] {
  if (values.length === 0) return [];
  const named: Record<string, unknown> = {};
  values.forEach((v, i) => {
    named[String(i + 1)] = bindValue(v);
  });
  return [named];
}

// The host's packing of whole numbers: the digit count, then base-64 digits, most significant first.
function pack(values: number[]): string {
  const digits = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
  let width = 1;
  while (width < 6 && values.some((v) => v >= 64 ** width)) width++;
  return String(width) + values.map((v) => Array.from({ length: width }, (_, d) => digits[Math.floor(v / 64 ** (width - 1 - d)) % 64]).join('')).join('');
}

// The host's compact answer, in some of its column forms: a value all rows share, text that
// starts with the row before's, plain values.
function compactAnswer(names: string[], rows: unknown[][]): string {
  const data = names.map((_, c) => {
    const values = rows.map((row) => row[c]);
    if (values.length > 0 && values.every((v) => v === values[0])) return { same: values[0] };
    if (values.length === 0 || !values.every((v) => typeof v === 'string')) return { values };
    const front: number[] = [];
    const len: number[] = [];
    let text = '';
    let previous = '';
    for (const v of values as string[]) {
      let k = 0;
      while (k < v.length && k < previous.length && v[k] === previous[k]) k++;
      front.push(k);
      len.push(v.length - k);
      text += v.slice(k);
      previous = v;
    }
    return { front: pack(front), len: pack(len), text };
  });
  return JSON.stringify({ rows: rows.length, columns: names, data });
}

export function installSqlHost(options: SqlHostOptions = {}): SqlHost {
  const host = installFakeHost('main');
  const url = `sqlite:${options.file ?? ':memory:'}`;
  let connection: Database.Database | null = null;
  const state: SqlHost = {
    host,
    get db() {
      return open();
    },
    vault: new Map(),
    statements: [],
    fault: null,
    uninstall() {
      connection?.close();
      host.uninstall();
    },
  };

  const failedBatches = new Set<string>();
  // Atomic batches waiting for their last statement.
  const held = new Map<string, { args: Record<string, unknown>; resolve: (v: unknown) => void; reject: (e: unknown) => void }[]>();

  function execute(args: Record<string, unknown>): [number, number] {
    return run(args, (db, query, values) => {
      const stmt = db.prepare(query);
      if (stmt.reader) {
        stmt.all(...bindAll(values));
        return [0, 0];
      }
      const info = stmt.run(...bindAll(values));
      return [info.changes, Number(info.lastInsertRowid)];
    });
  }

  function runAtomic(batch: string) {
    const statements = held.get(batch)!;
    held.delete(batch);
    const answers: [number, number][] = [];
    let failedAt = -1;
    let error: unknown = null;
    try {
      open().transaction(() => {
        statements.forEach((st, i) => {
          try {
            const rows = st.args.rows as unknown[][] | undefined;
            if (!rows) answers.push(execute({ ...st.args, batch: undefined }));
            else {
              // One statement for many lists of values: the rows it changed in all.
              const changed = rows.reduce((n, values) => n + execute({ ...st.args, values, rows: undefined, batch: undefined })[0], 0);
              answers.push([changed, 0]);
            }
          } catch (err) {
            failedAt = i;
            throw err;
          }
        });
      })();
    } catch (err) {
      error = err instanceof Error ? err.message : err;
    }
    statements.forEach((st, i) => {
      if (error === null) st.resolve(answers[i]);
      else st.reject(i === failedAt ? error : `not stored: batch ${batch} was rolled back: ${String(error)}`);
    });
  }

  function open(): Database.Database {
    if (!connection) {
      connection = new Database(options.file ?? ':memory:');
      connection.pragma('foreign_keys = OFF');
      options.seed?.(connection);
    }
    return connection;
  }

  // Arguments cross the bridge as JSON, as they do in the program.
  function run<T>(args: Record<string, unknown>, body: (db: Database.Database, query: string, values: unknown[]) => T): T {
    const { db, query, values, batch } = JSON.parse(JSON.stringify(args)) as { db: string; query: string; values?: unknown[]; batch?: string };
    if (db !== url || !connection) throw `database ${db} is not loaded`;
    if (batch && failedBatches.has(batch)) throw `not run: an earlier statement of batch ${batch} failed`;
    const vals = values ?? [];
    state.statements.push({ query, values: vals });
    try {
      const fault = state.fault?.(query, vals);
      if (fault) throw fault;
      try {
        return body(connection, query, vals);
      } catch (err) {
        throw err instanceof Error ? err.message : String(err);
      }
    } catch (err) {
      if (batch) failedBatches.add(batch);
      throw err;
    }
  }

  host.handle('prepare_db_path', () => url);
  host.handle('plugin:sql|load', (args) => {
    if (args.db !== url) throw `database not allowed: ${String(args.db)}`;
    open();
    return url;
  });
  host.handle('plugin:sql|execute', (args) => {
    if (!args.atomic) return execute(args);
    const batch = String(args.batch);
    return new Promise((resolve, reject) => {
      if (!held.has(batch)) held.set(batch, []);
      held.get(batch)!.push({ args, resolve, reject });
      if (args.last) runAtomic(batch);
    });
  });
  host.handle('plugin:sql|select', (args) =>
    run(args, (db, query, values) => {
      const stmt = db.prepare(query);
      if (!stmt.reader) {
        stmt.run(...bindAll(values));
        return args.compact ? compactAnswer([], []) : [];
      }
      if (!args.compact) return stmt.all(...bindAll(values));
      return compactAnswer(
        stmt.columns().map((c) => c.name),
        stmt.raw().all(...bindAll(values)) as unknown[][],
      );
    }),
  );

  const vaultName = (args: Record<string, unknown>) => {
    const name = String(args.name);
    if (!VAULT_NAMES.has(name)) throw `vault entry not allowed: ${name}`;
    return name;
  };
  host.handle('plugin:vault|get', (args) => state.vault.get(vaultName(args)) ?? null);
  host.handle('plugin:vault|set', (args) => {
    state.vault.set(vaultName(args), String(args.value));
    return null;
  });
  host.handle('plugin:vault|remove', (args) => {
    state.vault.delete(vaultName(args));
    return null;
  });
  return state;
}
