import { describe, expect, it } from 'vitest';
import { Utf8Texts, utf8Length, writtenText } from './fileBytes';

const encoded = (text: string) => new TextEncoder().encode(text);
// ASCII, two- and three-byte characters, a pair, lone surrogates at the end and in the middle.
const TEXTS = ['', 'plain,"quoted"', 'é', '熔火灼痕', '😀x', 'a\uD800', '\uDC00b', '\uD83D', '\uD83D\uD83D\uDE00'];

describe('UTF-8 pieces', () => {
  it.each(TEXTS)('count the bytes TextEncoder makes of %j', (text) => {
    expect(utf8Length(text)).toBe(encoded(text).length);
  });

  it('give each text back as its bytes, across chunks and for a text larger than a chunk', () => {
    const store = new Utf8Texts();
    const big = '干'.repeat(400_000);
    const groups = [TEXTS, ['x'.repeat(700_000), big, 'end'], TEXTS];
    for (const group of groups) store.add(group);
    groups.flat().forEach((text, i) => expect(Buffer.from(store.get(i)).equals(Buffer.from(encoded(text)))).toBe(true));
  });

  it('write texts and bytes in order, with a piece larger than the buffer', async () => {
    const big = '熔'.repeat(3_000_000);
    const text = await writtenText(async (out) => {
      out.text('a');
      out.bytes(encoded('é'));
      out.text(big);
      out.text('😀');
    });
    expect(text).toBe('aé' + big + '😀');
  });
});
