// The demo's screenshots: xwd's dump of an X display's root window, encoded as PNG here so that the
// demo needs no image tools beside xwd (x11-apps). Reads the true-colour dumps that Xvfb gives.
import { crc32, deflateSync } from 'node:zlib';

const XWD_VERSION = 7;
const Z_PIXMAP = 2;
const TRUE_COLOR = 4;
const DIRECT_COLOR = 5;
const COLOR_ENTRY_BYTES = 12;

/** A PNG (8-bit RGB) of an xwd dump. */
export function xwdToPng(dump) {
  // The header is 25 big-endian 32-bit fields, whatever the pixels' byte order.
  const field = (i) => dump.readUInt32BE(i * 4);
  if (dump.length < 100 || field(1) !== XWD_VERSION) throw new Error('not an xwd dump');
  const [headerSize, format, width, height, byteOrder, bitsPerPixel, bytesPerLine, visualClass] = [0, 2, 4, 5, 7, 11, 12, 13].map(field);
  const masks = [14, 15, 16].map(field);
  const colors = field(19);
  if (format !== Z_PIXMAP || (visualClass !== TRUE_COLOR && visualClass !== DIRECT_COLOR) || (bitsPerPixel !== 24 && bitsPerPixel !== 32) || masks.includes(0)) {
    throw new Error(`cannot read an xwd dump of format ${format}, visual class ${visualClass}, ${bitsPerPixel} bits per pixel`);
  }
  const start = headerSize + colors * COLOR_ENTRY_BYTES;
  if (dump.length < start + bytesPerLine * height) throw new Error('the xwd dump is cut short');
  const channels = masks.map((mask) => {
    const shift = 31 - Math.clz32(mask & -mask);
    return { mask, shift, max: mask >>> shift };
  });
  const pixelBytes = bitsPerPixel / 8;
  const littleEndian = byteOrder === 0;

  // Each row starts with its filter type, 0: the bytes as they are.
  const rowBytes = 1 + width * 3;
  const raw = Buffer.alloc(rowBytes * height);
  for (let y = 0; y < height; y++) {
    let from = start + y * bytesPerLine;
    let to = y * rowBytes + 1;
    for (let x = 0; x < width; x++, from += pixelBytes) {
      let pixel = 0;
      for (let b = 0; b < pixelBytes; b++) pixel = pixel * 256 + dump[littleEndian ? from + pixelBytes - 1 - b : from + b];
      for (const { mask, shift, max } of channels) raw[to++] = Math.round((((pixel & mask) >>> shift) * 255) / max);
    }
  }

  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(data, crc32(head.subarray(4))), 0);
    return Buffer.concat([head, data, tail]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8); // 8 bits per channel, RGB, deflate, filtered by row, no interlace
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
