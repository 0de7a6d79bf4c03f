// A statement's text read as SQLite's tokenizer reads it, for what the SQL test double must know
// before (or without) preparing it: the pragma it names and whether it gives a value (preparing a
// pragma already applies it), the module of a virtual table, and the statement's parameters,
// numbered as SQLite numbers them.

export interface Token {
  kind: 'word' | 'quoted' | 'string' | 'blob' | 'number' | 'variable' | 'other';
  text: string;
  /** Where it starts in the text. */
  at: number;
}

// SQLite's identifier characters: letters, digits, '_', '$' and every character past ASCII.
const isIdChar = (c: string) => /[A-Za-z0-9_$]/.test(c) || c.charCodeAt(0) >= 0x80;
const isSpace = (c: string) => c === ' ' || c === '\t' || c === '\n' || c === '\f' || c === '\r';
const isDigit = (c: string | undefined) => c !== undefined && c >= '0' && c <= '9';

// The end of a quoted run starting at `at` whose closing character is `close`; a doubled closing
// character (but in [...]) stands for itself.
function quotedEnd(sql: string, at: number, close: string): number {
  for (let i = at + 1; i < sql.length; i++) {
    if (sql[i] !== close) continue;
    if (close !== ']' && sql[i + 1] === close) i++;
    else return i + 1;
  }
  return sql.length;
}

/** The tokens of a text, blanks and comments left out. */
export function sqlTokens(sql: string): Token[] {
  const out: Token[] = [];
  let i = 0;
  while (i < sql.length) {
    const c = sql[i];
    const start = i;
    let kind: Token['kind'] = 'other';
    if (isSpace(c)) {
      i++;
      continue;
    }
    if (c === '-' && sql[i + 1] === '-') {
      const end = sql.indexOf('\n', i);
      i = end < 0 ? sql.length : end + 1;
      continue;
    }
    if (c === '/' && sql[i + 1] === '*') {
      const end = sql.indexOf('*/', i + 2);
      i = end < 0 ? sql.length : end + 2;
      continue;
    }
    if ((c === 'x' || c === 'X') && sql[i + 1] === "'") {
      kind = 'blob';
      i = quotedEnd(sql, i + 1, "'");
    } else if (c === "'") {
      kind = 'string';
      i = quotedEnd(sql, i, "'");
    } else if (c === '"' || c === '`' || c === '[') {
      kind = 'quoted';
      i = quotedEnd(sql, i, c === '[' ? ']' : c);
    } else if (c === '?') {
      kind = 'variable';
      for (i++; isDigit(sql[i]); i++);
    } else if (c === '$' || c === '@' || c === ':' || c === '#') {
      kind = 'variable';
      for (i++; i < sql.length && isIdChar(sql[i]); i++);
    } else if (isDigit(c) || (c === '.' && isDigit(sql[i + 1]))) {
      kind = 'number';
      for (i++; i < sql.length && (isIdChar(sql[i]) || sql[i] === '.' || ((sql[i] === '+' || sql[i] === '-') && /[eE]/.test(sql[i - 1]))); i++);
    } else if (isIdChar(c)) {
      kind = 'word';
      for (i++; i < sql.length && isIdChar(sql[i]); i++);
    } else {
      i++;
    }
    out.push({ kind, text: sql.slice(start, i), at: start });
  }
  return out;
}

/** A name as SQLite reads it from its token: quotes taken off, doubled quotes made single. */
function nameOf(token: Token | undefined): string | null {
  if (!token) return null;
  if (token.kind === 'word') return token.text;
  if (token.kind !== 'quoted' && token.kind !== 'string') return null;
  const close = token.text[0] === '[' ? ']' : token.text[0];
  const body = token.text.slice(1, -1);
  return close === ']' ? body : body.split(close + close).join(close);
}

const isWord = (token: Token | undefined, ...words: string[]) => token?.kind === 'word' && words.includes(token.text.toUpperCase());

/** A parameter by its number (from 1): its name as written ("$1", "?3", ":uid"), or null for "?" and for numbers no name takes. */
export type SqlParameter = string | null;

export interface StatementText {
  /** Where the statement proper starts, after any EXPLAIN or EXPLAIN QUERY PLAN. */
  bodyAt: number;
  /** For a pragma: its name (without a schema) and whether it is given a value. */
  pragma: { name: string; valued: boolean } | null;
  /** For CREATE VIRTUAL TABLE: the module named. */
  module: string | null;
  /** The parameters in SQLite's numbering: entry n − 1 is parameter n. */
  parameters: SqlParameter[];
  /** A vertical tab outside strings and comments: no token to SQLite, so one that prepares has it past its end. */
  verticalTab: boolean;
}

export function readStatement(sql: string): StatementText {
  const tokens = sqlTokens(sql);
  let at = 0;
  if (isWord(tokens[at], 'EXPLAIN')) at += isWord(tokens[at + 1], 'QUERY') && isWord(tokens[at + 2], 'PLAN') ? 3 : 1;
  const body = tokens.slice(at);

  let pragma: StatementText['pragma'] = null;
  if (isWord(body[0], 'PRAGMA')) {
    // PRAGMA [schema.]name [= value | (value)]
    const dotted = body[2]?.text === '.';
    const next = body[dotted ? 4 : 2]?.text;
    pragma = { name: nameOf(body[dotted ? 3 : 1]) ?? '', valued: next === '=' || next === '(' };
  }

  let module: string | null = null;
  if (isWord(body[0], 'CREATE') && isWord(body[1], 'VIRTUAL') && isWord(body[2], 'TABLE')) {
    // ... [IF NOT EXISTS] [schema.]name USING module
    let m = isWord(body[3], 'IF') && isWord(body[4], 'NOT') && isWord(body[5], 'EXISTS') ? 6 : 3;
    m += body[m + 1]?.text === '.' ? 3 : 1;
    if (isWord(body[m], 'USING')) module = nameOf(body[m + 1]);
  }

  // "?" takes the next number, "?N" the number N, a name the number it had before or the next.
  // SQLite refuses a number past its limit of 32766 when it prepares the statement.
  const parameters: SqlParameter[] = [];
  const named = new Set<string>();
  for (const { kind, text } of tokens) {
    if (kind !== 'variable') continue;
    if (text === '?') parameters.push(null);
    else if (text[0] === '?') {
      const n = Number(text.slice(1));
      if (n < 1 || n > 32766) continue;
      while (parameters.length < n) parameters.push(null);
      parameters[n - 1] ??= text;
    } else if (!named.has(text)) {
      named.add(text);
      parameters.push(text);
    }
  }
  return { bodyAt: body[0]?.at ?? sql.length, pragma, module, parameters, verticalTab: tokens.some((t) => t.text === '\v') };
}
