// How the modules may reach each other, read from their import lines: the store lies below the
// page shell, and the program's own modules never take in a test helper.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

const ROOT = path.resolve('.');
const WEB = path.join(ROOT, 'web');

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const file = path.join(dir, entry.name);
    if (entry.isDirectory()) return sources(file);
    return /\.tsx?$/.test(entry.name) && !entry.name.endsWith('.d.ts') ? [file] : [];
  });
}

// Static and dynamic imports, re-exports and module mocks; only relative ones name files here.
const SPECIFIER = /\bfrom\s*['"]([^'"]+)['"]|\bimport\s*\(?\s*['"]([^'"]+)['"]|\bvi\.(?:mock|doMock)\(\s*['"]([^'"]+)['"]/g;

function importsOf(file: string): string[] {
  const text = readFileSync(file, 'utf8');
  return [...text.matchAll(SPECIFIER)]
    .map((m) => m[1] ?? m[2] ?? m[3])
    .filter((spec) => spec.startsWith('.'))
    .map((spec) => path.resolve(path.dirname(file), spec));
}

const inside = (file: string, dir: string) => file === dir || file.startsWith(dir + path.sep);
const testSide = (file: string) =>
  /\.test\.tsx?$/.test(file) || path.relative(ROOT, file).split(path.sep).includes('testing') || inside(file, path.join(ROOT, 'tests'));

const FILES = sources(WEB);

describe('module layers', () => {
  it('reads the import lines it checks', () => {
    expect(importsOf(path.join(WEB, 'store/index.ts'))).toContain(path.join(WEB, 'store/types'));
  });

  it.each<[string, (file: string) => boolean, (target: string) => boolean]>([
    ['nothing in the store imports from the shell', (file) => inside(file, path.join(WEB, 'store')), (target) => inside(target, path.join(WEB, 'shell'))],
    ['no program module imports a test helper', (file) => !testSide(file), testSide],
  ])('%s', (_rule, from, forbidden) => {
    const offending = FILES.filter(from).flatMap((file) =>
      importsOf(file)
        .filter(forbidden)
        .map((target) => `${path.relative(ROOT, file)} -> ${path.relative(ROOT, target)}`),
    );
    expect(offending).toEqual([]);
  });
});
