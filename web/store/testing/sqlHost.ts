// A fake host whose SQL plugin runs on real SQLite (better-sqlite3) with the plugin's contract:
// "$n" binds values[n-1], integral numbers bind as INTEGER, booleans as 1/0, one statement per
// call, execute answers [rowsAffected, lastInsertId], a compact select answers the host's very
// text, errors are SQLite's message as text, and an atomic batch is held until its last statement
// and then run in one transaction. The vault keeps its entries in memory.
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

// The host's compact answer of a select, made by the rules of its encoder (CompactRows in
// src/main/plugins/sql_compact.cpp), down to the text; a contract test holds the two together
// (web/host/sql.contract.test.ts).

// A value as the host keeps it: what tells it apart from others (storage class and content), and
// its JSON text. `ascii` is the text of a TEXT value of ASCII characters only.
interface HostValue {
  key: string;
  json: string;
  ascii: string | null;
}

// Below this many rows a column stays a dictionary; beyond, it becomes plain values once more than
// half of its values are distinct.
const DICTIONARY_TRIAL = 1024;

const isAscii = (text: string) => !/[^\x00-\x7f]/.test(text);

// The characters of a text as JSON, without quotes: ASCII only, every other UTF-16 unit as \u.
function textBody(text: string): string {
  let out = '';
  for (let i = 0; i < text.length; i++) {
    const u = text.charCodeAt(i);
    if (u === 0x22) out += '\\"';
    else if (u === 0x5c) out += '\\\\';
    else if (u < 0x20 || u >= 0x80) out += '\\u' + u.toString(16).padStart(4, '0');
    else out += text[i];
  }
  return out;
}

// A REAL as the host's std::to_chars writes it: the shortest digits that read back as the value,
// in fixed or exponent form, whichever is shorter (fixed on a tie).
function realText(v: number): string {
  if (v === 0) return Object.is(v, -0) ? '-0' : '0';
  const sign = v < 0 ? '-' : '';
  const [mantissa, exponent] = Math.abs(v).toExponential().split('e');
  const digits = mantissa.replace('.', '');
  const e = Number(exponent);
  const scientific = `${digits[0]}${digits.length > 1 ? `.${digits.slice(1)}` : ''}e${e < 0 ? '-' : '+'}${String(Math.abs(e)).padStart(2, '0')}`;
  let fixed: string;
  if (e >= digits.length - 1) fixed = digits + '0'.repeat(e - digits.length + 1);
  else if (e >= 0) fixed = `${digits.slice(0, e + 1)}.${digits.slice(e + 1)}`;
  else fixed = `0.${'0'.repeat(-e - 1)}${digits}`;
  return sign + (fixed.length <= scientific.length ? fixed : scientific);
}

// A cell of better-sqlite3 with safe integers: INTEGER as bigint, REAL as number, TEXT, BLOB as bytes, NULL.
function hostValue(cell: unknown): HostValue {
  if (typeof cell === 'bigint') return { key: `i${cell}`, json: String(cell), ascii: null };
  if (typeof cell === 'number') return { key: `r${Object.is(cell, -0) ? '-0' : cell}`, json: Number.isFinite(cell) ? realText(cell) : 'null', ascii: null };
  if (typeof cell === 'string') return { key: `t${cell}`, json: `"${textBody(cell)}"`, ascii: isAscii(cell) ? cell : null };
  // A test's window may have typed arrays of its own: a blob is any view of bytes.
  if (ArrayBuffer.isView(cell)) {
    const bytes = new Uint8Array(cell.buffer, cell.byteOffset, cell.byteLength);
    return { key: `b${Buffer.from(bytes).toString('hex')}`, json: `[${bytes.join(',')}]`, ascii: null };
  }
  return { key: 'n', json: 'null', ascii: null };
}

// The host's packing of whole numbers: the digit count, then base-64 digits, most significant first.
function pack(values: readonly number[]): string {
  const digits = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
  const most = values.reduce((m, v) => Math.max(m, v), 0);
  let width = 1;
  while (width < 6 && most >= 64 ** width) width++;
  let out = String(width);
  for (const v of values) for (let d = width - 1; d >= 0; d--) out += digits[Math.floor(v / 64 ** d) % 64];
  return `"${out}"`;
}

class HostColumn {
  private dictionary = true;
  // A dictionary's distinct values in order of first appearance, or every row's value.
  private values: HostValue[] = [];
  private lookup = new Map<string, number>();
  private index: number[] = [];
  private asciiText = true;

  add(value: HostValue, rows: number): void {
    this.asciiText &&= value.ascii !== null;
    if (!this.dictionary) {
      this.values.push(value);
      return;
    }
    const last = this.index[this.index.length - 1];
    if (last !== undefined && this.values[last].key === value.key) {
      this.index.push(last);
      return;
    }
    let at = this.lookup.get(value.key);
    if (at === undefined) {
      at = this.values.length;
      this.lookup.set(value.key, at);
      this.values.push(value);
    }
    this.index.push(at);
    if (rows >= DICTIONARY_TRIAL && this.values.length * 2 > rows) this.becomePlain();
  }

  private becomePlain(): void {
    this.values = this.index.map((i) => this.values[i]);
    this.lookup = new Map();
    this.index = [];
    this.dictionary = false;
  }

  json(rows: number): string {
    if (this.dictionary && rows > 0 && this.values.length * 2 > rows) this.becomePlain();
    if (this.dictionary && this.values.length === 1) return `{"same":${this.values[0].json}}`;
    if (this.dictionary && rows > 0) return `{"dict":[${this.values.map((v) => v.json).join(',')}],"index":${pack(this.index)}}`;
    if (this.asciiText && rows > 0) return this.frontCoded();
    return `{"values":[${this.values.map((v) => v.json).join(',')}]}`;
  }

  private frontCoded(): string {
    const front: number[] = [];
    const len: number[] = [];
    let text = '';
    let previous = '';
    for (const { ascii } of this.values) {
      const s = ascii!;
      let k = 0;
      while (k < s.length && k < previous.length && s[k] === previous[k]) k++;
      front.push(k);
      len.push(s.length - k);
      text += textBody(s.slice(k));
      previous = s;
    }
    return `{"front":${pack(front)},"len":${pack(len)},"text":"${text}"}`;
  }
}

/** A select's compact answer as the host makes it, from its column names and raw rows (safe integers). */
export function compactAnswer(names: readonly string[], rows: readonly unknown[][]): string {
  const columns = names.map(() => new HostColumn());
  rows.forEach((row, r) => columns.forEach((column, c) => column.add(hostValue(row[c]), r + 1)));
  const data = columns.map((column) => column.json(rows.length)).join(',');
  return `{"rows":${rows.length},"columns":[${names.map((n) => `"${textBody(n)}"`).join(',')}],"data":[${data}]}`;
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
        stmt.raw().safeIntegers().all(...bindAll(values)) as unknown[][],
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
