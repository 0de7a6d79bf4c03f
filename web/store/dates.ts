// Pull times arrive as seconds, milliseconds, digit texts or date texts; these functions read and
// show all of them and never fail.

// A number below this counts as seconds since the epoch, any other as milliseconds.
const SECONDS_LIMIT = 10_000_000_000;

/** Milliseconds since the epoch of a number of seconds or milliseconds, as the date functions read it. */
export function epochMs(n: number): number {
  return n < SECONDS_LIMIT ? n * 1000 : n;
}

function fromEpochNumber(n: number): Date | null {
  const date = new Date(epochMs(n));
  return Number.isNaN(date.getTime()) ? null : date;
}

function parseDateText(text: string): Date | null {
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** A date, or null when the value cannot be read as a time. */
export function parseTimeValue(value: unknown): Date | null {
  if (value === null || value === undefined || value === '') return null;
  if (typeof value === 'number') return fromEpochNumber(value);
  const text = String(value).trim();
  if (/^\d+$/.test(text)) return fromEpochNumber(Number.parseInt(text, 10));
  const direct = parseDateText(text);
  if (direct) return direct;
  const spaced = /(\d{4}-\d{2}-\d{2}) +(\d{2}:\d{2}:\d{2})/;
  if (spaced.test(text)) return parseDateText(text.replace(spaced, '$1T$2'));
  return null;
}

/** Milliseconds since the epoch, or 0 when the value does not parse. */
export function toTimestampMs(value: unknown): number {
  return parseTimeValue(value)?.getTime() ?? 0;
}

// A locale the platform rejects falls back to the default locale with the same options.
function localeText(date: Date, locale: string | undefined, options: Intl.DateTimeFormatOptions): string {
  try {
    return new Intl.DateTimeFormat(locale, options).format(date);
  } catch {
    return new Intl.DateTimeFormat(undefined, options).format(date);
  }
}

const DATE_OPTIONS: Intl.DateTimeFormatOptions = { year: 'numeric', month: '2-digit', day: '2-digit' };

export function formatDateTime(value: unknown, locale?: string, options?: Intl.DateTimeFormatOptions): string {
  const date = parseTimeValue(value);
  if (!date) return '-';
  return localeText(date, locale, { ...DATE_OPTIONS, hour: '2-digit', minute: '2-digit', ...options });
}

export function formatDate(value: unknown, locale?: string): string {
  const date = parseTimeValue(value);
  if (!date) return '-';
  return localeText(date, locale, DATE_OPTIONS);
}

/** Chinese relative text ("刚刚", "5分钟前", ...), whatever the interface language. */
export function formatRelativeTime(value: unknown): string {
  const date = parseTimeValue(value);
  if (!date) return '-';
  const seconds = Math.floor((Date.now() - date.getTime()) / 1000);
  const minutes = Math.floor(seconds / 60);
  const hours = Math.floor(minutes / 60);
  const days = Math.floor(hours / 24);
  if (seconds < 60) return '刚刚';
  if (minutes < 60) return `${minutes}分钟前`;
  if (hours < 24) return `${hours}小时前`;
  if (days < 30) return `${days}天前`;
  return localeText(date, undefined, DATE_OPTIONS);
}
