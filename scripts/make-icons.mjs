// Regenerates icons/ and web/public/icon.png from web/public/app-icon.svg.
// Needs rsvg-convert (Debian: librsvg2-bin). The outputs are committed; the build does not run this.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const svg = path.join(root, 'web/public/app-icon.svg');
const tmp = mkdtempSync(path.join(tmpdir(), 'qlmr-icons-'));

function render(size) {
  const out = path.join(tmp, `${size}.png`);
  execFileSync('rsvg-convert', ['-w', String(size), '-h', String(size), svg, '-o', out]);
  return readFileSync(out);
}

const png = Object.fromEntries([16, 32, 48, 64, 128, 256, 512, 1024].map((s) => [s, render(s)]));

writeFileSync(path.join(root, 'icons/32x32.png'), png[32]);
writeFileSync(path.join(root, 'icons/64x64.png'), png[64]);
writeFileSync(path.join(root, 'icons/128x128.png'), png[128]);
writeFileSync(path.join(root, 'icons/128x128@2x.png'), png[256]);
writeFileSync(path.join(root, 'icons/icon.png'), png[512]);
writeFileSync(path.join(root, 'web/public/icon.png'), png[512]);

// ICO with PNG-compressed entries (supported since Windows Vista).
{
  const sizes = [16, 32, 48, 64, 128, 256];
  const header = Buffer.alloc(6 + 16 * sizes.length);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(sizes.length, 4);
  let offset = header.length;
  sizes.forEach((s, i) => {
    const e = 6 + 16 * i;
    header.writeUInt8(s === 256 ? 0 : s, e);
    header.writeUInt8(s === 256 ? 0 : s, e + 1);
    header.writeUInt16LE(1, e + 4);
    header.writeUInt16LE(32, e + 6);
    header.writeUInt32LE(png[s].length, e + 8);
    header.writeUInt32LE(offset, e + 12);
    offset += png[s].length;
  });
  writeFileSync(path.join(root, 'icons/icon.ico'), Buffer.concat([header, ...sizes.map((s) => png[s])]));
}

// ICNS with PNG entries.
{
  const types = [['icp4', 16], ['icp5', 32], ['icp6', 64], ['ic07', 128], ['ic08', 256], ['ic09', 512], ['ic10', 1024]];
  const chunks = types.map(([type, s]) => {
    const h = Buffer.alloc(8);
    h.write(type, 0, 'ascii');
    h.writeUInt32BE(8 + png[s].length, 4);
    return Buffer.concat([h, png[s]]);
  });
  const body = Buffer.concat(chunks);
  const h = Buffer.alloc(8);
  h.write('icns', 0, 'ascii');
  h.writeUInt32BE(8 + body.length, 4);
  writeFileSync(path.join(root, 'icons/icon.icns'), Buffer.concat([h, body]));
}
