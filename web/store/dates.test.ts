import { afterEach, describe, expect, it, vi } from 'vitest';
import { formatDate, formatDateTime, formatRelativeTime, parseTimeValue, toTimestampMs } from './dates';

afterEach(() => {
  vi.useRealTimers();
});

describe('parseTimeValue', () => {
  const instantMs = 1_700_000_000_000;

  it.each([
    ['seconds as a number', 1_700_000_000],
    ['milliseconds as a number', instantMs],
    ['seconds as digits with blanks', '  1700000000 '],
    ['milliseconds as digits', '1700000000000'],
    ['an ISO text', new Date(instantMs).toISOString()],
  ])('reads %s as the same instant', (_, value) => {
    expect(parseTimeValue(value)?.getTime()).toBe(instantMs);
  });

  it('puts the seconds/milliseconds boundary at 10^10', () => {
    expect(toTimestampMs(9_999_999_999)).toBe(9_999_999_999_000);
    expect(toTimestampMs(10_000_000_000)).toBe(10_000_000_000);
    expect(toTimestampMs('9999999999')).toBe(9_999_999_999_000);
  });

  it('reads a date and time separated by blanks as local time', () => {
    const expected = new Date(2024, 0, 2, 10, 20, 30).getTime();
    expect(toTimestampMs('2024-01-02 10:20:30')).toBe(expected);
    expect(toTimestampMs('2024-01-02   10:20:30')).toBe(expected);
  });

  it.each([[''], [null], [undefined], ['abc'], ['   '], [Number.NaN], [Number.POSITIVE_INFINITY], [{}]])(
    'gives null, 0 and "-" for %j',
    (value) => {
      expect(parseTimeValue(value)).toBeNull();
      expect(toTimestampMs(value)).toBe(0);
      expect(formatDateTime(value)).toBe('-');
      expect(formatDate(value)).toBe('-');
      expect(formatRelativeTime(value)).toBe('-');
    },
  );
});

describe('formatDateTime and formatDate', () => {
  const ms = new Date(2024, 2, 5, 7, 8, 9).getTime();

  it('writes the date and time as the locale does, options laid over the defaults', () => {
    expect(formatDateTime(ms, 'en-US')).toBe('03/05/2024, 07:08 AM');
    expect(formatDateTime(ms, 'zh-CN')).toBe('2024/03/05 07:08');
    expect(formatDateTime(ms, 'en-US', { hour12: false, second: '2-digit' })).toBe('03/05/2024, 07:08:09');
    expect(formatDate(ms, 'zh-CN')).toBe('2024/03/05');
  });

  it('falls back to the default locale when the locale is rejected', () => {
    const fallback = new Intl.DateTimeFormat(undefined, { year: 'numeric', month: '2-digit', day: '2-digit' }).format(ms);
    expect(formatDate(ms, 'not a locale!')).toBe(fallback);
    expect(formatDateTime(ms, 'not a locale!')).toBe(formatDateTime(ms));
  });
});

describe('formatRelativeTime', () => {
  const now = new Date(2024, 5, 15, 12, 0, 0).getTime();
  const ago = (ms: number) => now - ms;
  const MIN = 60_000;
  const HOUR = 60 * MIN;
  const DAY = 24 * HOUR;

  it.each([
    [ago(59_000), '刚刚'],
    [ago(61_000), '1分钟前'],
    [ago(59 * MIN + 59_000), '59分钟前'],
    [ago(23 * HOUR + 59 * MIN), '23小时前'],
    [ago(29 * DAY), '29天前'],
    [now + 5 * DAY, '刚刚'],
  ])('of %d gives %s', (value, text) => {
    vi.useFakeTimers({ now });
    expect(formatRelativeTime(value)).toBe(text);
  });

  it('gives the date from 30 days on', () => {
    vi.useFakeTimers({ now });
    expect(formatRelativeTime(ago(30 * DAY))).toBe(formatDate(ago(30 * DAY)));
  });
});
