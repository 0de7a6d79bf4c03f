// Error kinds of the operator client, and the cutting of addresses: request addresses carry
// tokens in their query strings, so no address reaches an error text or a log line whole.

/** The address without its query string (and fragment). */
export function redactUrl(address: string): string {
  const cut = address.search(/[?#]/);
  return cut < 0 ? address : address.slice(0, cut);
}

// An absolute address ("scheme:…") or a path ("/…") followed by a query string.
// A punctuation mark that ends the address in the sentence ("…?token=x: refused") stays.
const ADDRESS_WITH_QUERY = /((?:[A-Za-z][A-Za-z0-9+.-]*:|\/)[^\s?#"'<>()]*)[?#][^\s"'<>()]*?(?=[:;,.!]?(?:[\s"'<>()]|$))/g;

/** Every address in the text cut at its query string. */
export function redactUrlsInText(text: string): string {
  return text.replace(ADDRESS_WITH_QUERY, '$1');
}

export class HttpError extends Error {
  readonly status: number;
  readonly url: string;

  constructor(message: string, status: number, url: string) {
    super(message);
    this.name = 'HttpError';
    this.status = status;
    this.url = redactUrl(url);
  }
}

export class VaskmoorRiskControlError extends Error {
  readonly status: number;
  readonly url: string;
  readonly responseText: string;

  constructor(message: string, status: number, url: string, responseText: string) {
    super(message);
    this.name = 'VaskmoorRiskControlError';
    this.status = status;
    this.url = redactUrl(url);
    this.responseText = responseText;
  }
}

const EXPECTED: Record<string, string> = { data: 'an object', 'data.list': 'a list', 'data.hasMore': 'a truth value' };

/**
 * A record page whose `data`, `data.list` or `data.hasMore` is not what the operator's API
 * promises: the pool cannot be read, and neither an empty nor a shortened pool may be made of it.
 */
export class MalformedPageError extends Error {
  constructor(
    call: string,
    /** The pool type of the page, or the weapon list's key. */
    readonly poolType: string,
    /** "data", "data.list" or "data.hasMore". */
    readonly field: string,
  ) {
    super(`${call}: malformed answer: ${field} is not ${EXPECTED[field] ?? 'valid'}`);
    this.name = 'MalformedPageError';
  }
}

/** The cancellation error: name "AbortError", message "Aborted". */
export function createAbortError(): Error {
  if (typeof DOMException === 'function') return new DOMException('Aborted', 'AbortError') as unknown as Error;
  const err = new Error('Aborted');
  err.name = 'AbortError';
  return err;
}

export function isAbortError(err: unknown): boolean {
  return typeof err === 'object' && err !== null && ((err as Error).name === 'AbortError' || (err as Error).message === 'Aborted');
}

export function throwIfAborted(signal?: AbortSignal | null): void {
  if (signal?.aborted) throw createAbortError();
}

/** The same error with every address in its message cut; the kind (name) is kept. */
export function withRedactedMessage(err: unknown): unknown {
  if (!(err instanceof Error)) return typeof err === 'string' ? redactUrlsInText(err) : err;
  const message = redactUrlsInText(err.message);
  if (message === err.message) return err;
  const out = err instanceof SyntaxError ? new SyntaxError(message) : err instanceof TypeError ? new TypeError(message) : new Error(message);
  out.name = err.name;
  return out;
}

/**
 * JSON.parse whose failure is still the platform's parse error, but without the excerpt of the
 * body that newer engines quote in it (an answer that fails to parse may still hold a token).
 */
export function parseJsonText(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch (err) {
    if (!(err instanceof Error)) throw err;
    const message = redactUrlsInText(err.message.replace(/, ".*"(?:\.\.\.)? is not valid JSON$/s, ' is not valid JSON'));
    if (message === err.message) throw err;
    const out = new SyntaxError(message);
    out.name = err.name;
    throw out;
  }
}

/** A thrown value as one line of text fit for a log: its kind and message, addresses cut. */
export function safeErrorText(err: unknown): string {
  if (err instanceof Error || (typeof err === 'object' && err !== null && 'message' in err)) {
    const e = err as Error;
    return redactUrlsInText(e.name && e.name !== 'Error' ? `${e.name}: ${e.message}` : String(e.message));
  }
  return redactUrlsInText(String(err));
}
