import { describe, expect, it } from 'vitest';
import { redactUrlsInText } from './errors';

describe('redactUrlsInText', () => {
  it.each([
    ['GET http://127.0.0.1:1/api/record/char?token=s3cr3t&seq_id=9 failed', 'GET http://127.0.0.1:1/api/record/char failed'],
    ['error sending request for url (https://h.invalid/p?token=a:b): refused', 'error sending request for url (https://h.invalid/p): refused'],
    ['https://h.invalid/p?token=x: connection reset', 'https://h.invalid/p: connection reset'],
    ['see /api/record/weapon?token=x.', 'see /api/record/weapon.'],
    ['two: https://a.invalid/?t=1, https://b.invalid/x#frag', 'two: https://a.invalid/, https://b.invalid/x'],
    ['no address here: 1:2?', 'no address here: 1:2?'],
  ])('%s', (text, expected) => {
    expect(redactUrlsInText(text)).toBe(expected);
    expect(redactUrlsInText(text)).not.toMatch(/s3cr3t|token=/);
  });
});
