import { describe, expect, it } from 'vitest';
import { writtenText } from './fileBytes';

const encoded = (text: string) => new TextEncoder().encode(text);

describe('UTF-8 pieces', () => {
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
