// A fake host whose SQL plugin runs on real SQLite (better-sqlite3) with the plugin's contract:
// "$n" binds values[n-1], integral numbers bind as INTEGER, booleans as 1/0, one statement per
// call, execute answers [rowsAffected, lastInsertId], a compact select answers the host's very
// text, errors are SQLite's message as text, what the host refuses (attaching, setting a pragma,
// the functions that reach files or native code, virtual tables, a second statement, a parameter
// it does not bind) is refused with the host's text, and an atomic batch is held until its last
// statement and then run in one transaction. The vault keeps its entries in memory.
import { readStatement, type SqlParameter, type StatementText } from './sqlText';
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

// What the host refuses, and the texts it refuses with (sql_database.cpp).
const GUARDED_PRAGMAS = ['journal_mode', 'synchronous', 'fullfsync', 'checkpoint_fullfsync', 'wal_autocheckpoint', 'writable_schema', 'schema_version'];
const CONNECTION_PRAGMAS = ['foreign_keys', 'locking_mode', 'temp_store_directory', 'data_store_directory', 'mmap_size', 'cell_size_check', 'trusted_schema'];
const READING_PRAGMAS = ['table_info', 'table_xinfo', 'table_list', 'index_list', 'index_info', 'index_xinfo', 'foreign_key_list', 'foreign_key_check', 'integrity_check', 'quick_check'];
const REFUSED_FUNCTIONS = ['load_extension', 'fts3_tokenizer', 'fts5', 'rtreenode', 'rtreedepth', 'readfile', 'writefile', 'edit'];
const ONE_STATEMENT = 'only one statement can run per call; the query goes on after the first';

const refusedCall = (name: string) => `function ${name.toLowerCase()}() cannot be called: it reaches files or native code`;

// Setting a pragma: the host's authorizer refuses it while the statement is prepared, before
// SQLite applies it, so the double decides by the text alone.
function pragmaRefusal({ name, valued }: { name: string; valued: boolean }): string | null {
  const lower = name.toLowerCase();
  if (!valued || READING_PRAGMAS.includes(lower)) return null;
  const pragma = `PRAGMA ${lower} cannot be changed:`;
  if (GUARDED_PRAGMAS.includes(lower)) return `${pragma} the host keeps the database's durability settings`;
  if (CONNECTION_PRAGMAS.includes(lower)) return `${pragma} the host keeps the connection's settings`;
  return `${pragma} pages read pragmas but set none`;
}

// A row of EXPLAIN: addr, opcode, p1, p2, p3, p4, p5, comment.
type ProgramStep = [number, string, number, number, number, unknown, ...unknown[]];

// What the host's authorizer refuses in a prepared statement, read from the program SQLite made
// of it: the functions it calls (attaching is one, and so is the copy VACUUM INTO makes), and the
// making of a virtual table. The program holds every call the statement can make, those of a
// TEMP table's DEFAULT and of triggers among them, and those that never run.
function programRefusal(program: ProgramStep[], module: string | null): string | null {
  for (const [, opcode, , p2, , p4] of program) {
    if (opcode === 'Function' || opcode === 'PureFunc') {
      const name = String(p4).slice(0, String(p4).lastIndexOf('('));
      if (name === 'sqlite_attach' || name === 'sqlite_detach') return 'not authorized';
      if (REFUSED_FUNCTIONS.includes(name)) return refusedCall(name);
    }
    if (opcode === 'Vacuum' && p2 !== 0) return 'authorization denied';
    if (opcode === 'VCreate') return `virtual tables cannot be created (module ${module ?? ''})`;
  }
  return null;
}

// Text → TEXT, integral number → INTEGER, other number → REAL, null → NULL, boolean → 1/0.
function bindValue(value: unknown, index: number): bigint | number | string | null {
  if (value === null) return null;
  if (typeof value === 'boolean') return value ? 1n : 0n;
  if (typeof value === 'number') return Number.isInteger(value) && value >= -(2 ** 63) && value < 2 ** 63 ? BigInt(value) : value;
  if (typeof value === 'string') return value;
  throw `values[${index}] cannot be bound: only text, numbers, booleans and null can`;
}

// The value a parameter takes: "$N" values[N-1], "?" and "?N" by their number.
function valueIndex(name: SqlParameter, param: number): number {
  if (name === null || name.startsWith('?')) return param - 1;
  if (name[0] === '$') {
    let n = 0;
    let at = 1;
    for (; at < name.length && name[at] >= '0' && name[at] <= '9' && n <= 1_000_000; at++) n = n * 10 + Number(name[at]);
    if (at === name.length && n >= 1) return n - 1;
  }
  throw `unsupported parameter ${name}: use $1, $2, … to name the values`;
}

// The arguments better-sqlite3 binds a statement's parameters from: the ones without a name in
// order, the named ones by their name without its first character.
function bindings(parameters: SqlParameter[], valueOf: (name: SqlParameter, param: number) => unknown): unknown[] {
  const unnamed: unknown[] = [];
  const named: Record<string, unknown> = {};
  parameters.forEach((name, i) => {
    const value = valueOf(name, i + 1);
    if (name === null) unnamed.push(value);
    else named[name.slice(1)] = value;
  });
  return Object.keys(named).length > 0 ? [...unnamed, named] : unnamed;
}

// The values bound as the host binds them, checked parameter by parameter in its order.
function bindAll(parameters: SqlParameter[], values: unknown[]): unknown[] {
  return bindings(parameters, (name, param) => {
    const index = valueIndex(name, param);
    if (index >= values.length) throw `no value for parameter ${name ?? '?'}: ${values.length} values given`;
    return bindValue(values[index], index);
  });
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

  const texts = new Map<string, StatementText>();
  // A statement prepared, authorized and bound as the host does it, with the host's refusals and
  // texts; null for a text of blanks and comments only. One statement run for many lists of values
  // is authorized once, as the host prepares it once.
  function prepare(db: Database.Database, query: string, values: unknown[], authorized: boolean): { stmt: Database.Statement; bound: unknown[] } | null {
    let text = texts.get(query);
    if (!text) texts.set(query, (text = readStatement(query)));
    const pragma = text.pragma && pragmaRefusal(text.pragma);
    if (pragma) throw pragma;
    let stmt: Database.Statement;
    try {
      stmt = db.prepare(query);
    } catch (err) {
      if (err instanceof RangeError && err.message.includes('contains no statements')) return null;
      if (err instanceof RangeError && err.message.includes('more than one statement')) throw ONE_STATEMENT;
      throw err;
    }
    // better-sqlite3 takes a vertical tab for a blank; the host's end of a statement does not.
    if (text.verticalTab) throw ONE_STATEMENT;
    if (!text.pragma && !authorized) {
      const program = db.prepare(`EXPLAIN ${query.slice(text.bodyAt)}`).raw().all(...bindings(text.parameters, () => null));
      const refusal = programRefusal(program as ProgramStep[], text.module);
      if (refusal) throw refusal;
    }
    return { stmt, bound: bindAll(text.parameters, values) };
  }

  // What the connection has changed so far, what its last statement changed, and its last row id.
  const counts = (db: Database.Database) => db.prepare('SELECT total_changes(), changes(), last_insert_rowid()').raw().get() as number[];

  function execute(args: Record<string, unknown>, authorized = false): [number, number] {
    return run(args, (db, query, values) => {
      const statement = prepare(db, query, values, authorized);
      if (!statement) return [0, counts(db)[2]];
      const { stmt, bound } = statement;
      if (!stmt.reader) {
        const info = stmt.run(...bound);
        return [info.changes, Number(info.lastInsertRowid)];
      }
      // Run to its end, its rows dropped; a statement that changed nothing counts no rows.
      const [before] = counts(db);
      stmt.raw().all(...bound);
      const [total, changes, lastId] = counts(db);
      return [total === before ? 0 : changes, lastId];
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
              const changed = rows.reduce((n, values, i) => n + execute({ ...st.args, values, rows: undefined, batch: undefined }, i > 0)[0], 0);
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
      // Each refused function is one of any arity, as the host's replacements make it: a call of
      // it prepares (rather than failing as unknown or of the wrong arity), so the program shows it.
      for (const name of REFUSED_FUNCTIONS) {
        connection.function(name, { varargs: true }, () => {
          throw new Error(refusedCall(name));
        });
      }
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
      const statement = prepare(db, query, values, false);
      if (!statement?.stmt.reader) {
        statement?.stmt.run(...statement.bound);
        return args.compact ? compactAnswer([], []) : [];
      }
      const { stmt, bound } = statement;
      if (!args.compact) return stmt.all(...bound);
      return compactAnswer(
        stmt.columns().map((c) => c.name),
        stmt.raw().safeIntegers().all(...bound) as unknown[][],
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
