import { existsSync, mkdirSync, readFileSync, readdirSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Display, launch, waitFor, type AppProcess } from './lib/harness';

let display: Display;
let app: AppProcess;
let downloads: string;
let documents: string;
let desktop: string;

const write = (p: string, contents: string) => app.invoke('main', 'plugin:fs|write_text_file', { path: p, contents });
const forbidden = (p: string) => ['err', `forbidden path: ${p}`];

beforeAll(async () => {
  display = await Display.start();
  app = await launch(display);
  downloads = path.join(app.home, 'Downloads');
  documents = path.join(app.home, 'Documents');
  desktop = path.join(app.home, 'Desktop');
  mkdirSync(desktop, { recursive: true });
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
});

describe('writing text files', () => {
  it('writes UTF-8 text into Downloads and Documents without a dialog, creating or replacing', async () => {
    const text = '\uFEFFuid,名称\n1,「测试」\n';
    const file = path.join(downloads, 'vaskmoor-gacha-2024-05-01.csv');
    expect(await write(file, text)).toEqual(['ok', null]);
    expect(readFileSync(file)).toEqual(Buffer.from(text, 'utf8'));
    expect(await write(file, 'shorter')).toEqual(['ok', null]);
    expect(readFileSync(file, 'utf8')).toBe('shorter');
    const deep = path.join(documents, 'exports', 'a.json');
    mkdirSync(path.dirname(deep));
    expect(await write(deep, '{}')).toEqual(['ok', null]);
    expect(readFileSync(deep, 'utf8')).toBe('{}');
  });

  it('refuses paths outside the scope, relative paths and ".." escapes with the fixed text', async () => {
    const cases = [
      path.join(desktop, 'x.json'),
      path.join(app.home, 'Downloads2', 'x.json'),
      `${downloads}/../Desktop/x.json`,
      `${downloads}/missing/../../Desktop/x.json`,
      'Downloads/x.json',
      '../x.json',
      '',
    ];
    for (const p of cases) expect(await write(p, 'x'), p).toEqual(forbidden(p));
    expect(existsSync(path.join(desktop, 'x.json'))).toBe(false);
  });

  it('does not follow links out of the scope', async () => {
    const target = path.join(desktop, 'target.txt');
    writeFileSync(target, 'untouched');
    symlinkSync(desktop, path.join(downloads, 'to-desktop'));
    symlinkSync(target, path.join(downloads, 'link.txt'));
    symlinkSync(path.join(desktop, 'created-by-link.txt'), path.join(downloads, 'dangling.txt'));
    const cases = [
      path.join(downloads, 'to-desktop', 'x.json'),
      path.join(downloads, 'link.txt'),
      path.join(downloads, 'dangling.txt'),
      `${downloads}/missing/../to-desktop/x.json`,
      `${downloads}/to-desktop/../Desktop/x.json`,
    ];
    for (const p of cases) expect(await write(p, 'x'), p).toEqual(forbidden(p));
    expect(readFileSync(target, 'utf8')).toBe('untouched');
    expect(existsSync(path.join(desktop, 'created-by-link.txt'))).toBe(false);
    expect(existsSync(path.join(desktop, 'x.json'))).toBe(false);
    // A link that stays inside the scope is fine.
    mkdirSync(path.join(downloads, 'sub'));
    symlinkSync(path.join(downloads, 'sub'), path.join(downloads, 'to-sub'));
    expect(await write(path.join(downloads, 'to-sub', 'y.txt'), 'y')).toEqual(['ok', null]);
    expect(readFileSync(path.join(downloads, 'sub', 'y.txt'), 'utf8')).toBe('y');
  });

  it('rejects missing or mistyped arguments before writing', async () => {
    expect(await app.invoke('main', 'plugin:fs|write_text_file', { path: path.join(downloads, 'n.txt') })).toEqual([
      'err',
      'invalid args `contents` for command `write_text_file`: command write_text_file missing required key contents',
    ]);
    expect(await app.invoke('main', 'plugin:fs|write_text_file', { path: 5, contents: '' })).toEqual([
      'err',
      'invalid args `path` for command `write_text_file`: invalid type: integer `5`, expected a string',
    ]);
    expect(existsSync(path.join(downloads, 'n.txt'))).toBe(false);
    expect(await app.invoke('tray-menu', 'plugin:fs|write_text_file', { path: path.join(downloads, 't.txt'), contents: '' })).toEqual([
      'err',
      'Command plugin:fs|write_text_file not allowed by ACL',
    ]);
  });
});

describe('writing blobs', () => {
  /** Makes a blob in the main window's page of `parts` parts of `copies` copies of `text` each, and writes it. */
  async function writeBlob(p: string, text: string, copies: number, parts: number, revoke = false) {
    const page = await app.page('main');
    return page.evaluate(
      async (file, piece, n, k, revokeFirst) => {
        const part = new TextEncoder().encode(piece.repeat(n));
        const address = URL.createObjectURL(new Blob(Array.from({ length: k }, () => part)));
        if (revokeFirst) URL.revokeObjectURL(address);
        try {
          return ['ok', await window.__QLMR_HOST__!.invoke('plugin:fs|write_file', { path: file, blob: address })];
        } catch (e) {
          return ['err', e];
        } finally {
          URL.revokeObjectURL(address);
        }
      },
      p, text, copies, parts, revoke,
    );
  }
  const leftOver = () => {
    const waiting = path.join(app.home, '.cache', 'com.quillamar.dev', 'downloads');
    return existsSync(waiting) ? readdirSync(waiting) : [];
  };

  it('writes the bytes of a large blob of the page, replacing the file only once all have arrived', async () => {
    const file = path.join(documents, 'backup.vaskmoorgacha.json');
    writeFileSync(file, 'old');
    const piece = '{\n  "poolName": "熔火灼痕 😀",\n  "n": 1\n},\n';
    expect(await writeBlob(file, piece, 20_000, 12)).toEqual(['ok', null]);
    expect(readFileSync(file).equals(Buffer.from(piece.repeat(20_000 * 12), 'utf8'))).toBe(true);
    // Nothing else is left beside it.
    expect(readdirSync(documents).filter((f) => f.startsWith('backup'))).toEqual(['backup.vaskmoorgacha.json']);
    expect(leftOver()).toEqual([]);
  });

  it('leaves the file as it was when the blob cannot be read, and refuses paths outside the scope', async () => {
    const file = path.join(documents, 'kept.csv');
    writeFileSync(file, 'kept');
    const [kind, error] = await writeBlob(file, 'x', 10, 1, true);
    expect(kind).toBe('err');
    expect(String(error)).toMatch(new RegExp(`^failed to write ${file}: .+`));
    expect(readFileSync(file, 'utf8')).toBe('kept');
    expect(leftOver()).toEqual([]);

    const outside = path.join(desktop, 'x.csv');
    expect(await writeBlob(outside, 'x', 10, 1)).toEqual(forbidden(outside));
    expect(existsSync(outside)).toBe(false);
    expect(await app.invoke('tray-menu', 'plugin:fs|write_file', { path: path.join(downloads, 't.txt'), blob: 'blob:qlmr://localhost/x' })).toEqual([
      'err',
      'Command plugin:fs|write_file not allowed by ACL',
    ]);
  });
});

describe('revealing a file in its folder', () => {
  it('opens the folder of an existing file in the file manager', async () => {
    const file = path.join(downloads, 'reveal-me.json');
    expect(await write(file, '{}')).toEqual(['ok', null]);
    expect(await app.invoke('main', 'plugin:opener|reveal_item_in_dir', { paths: [file] })).toEqual(['ok', null]);
    await waitFor('the folder at the file manager', () => app.openedUrls().includes(`file://${downloads}`));
    expect((await app.invoke('main', 'plugin:opener|reveal_item_in_dir', { paths: [path.join(downloads, 'missing.json')] }))[0]).toBe('err');
    expect((await app.invoke('main', 'plugin:opener|reveal_item_in_dir', { paths: [] }))[0]).toBe('err');
  });

  it('refuses every path outside the file scope alike, whether or not it exists', async () => {
    const opened = app.openedUrls().length;
    for (const outside of ['/etc/hostname', '/etc/no-such-file', path.join(downloads, '..', '.bashrc'), path.join(app.dir, 'userdata', 'quillamar.db')]) {
      expect(await app.invoke('main', 'plugin:opener|reveal_item_in_dir', { paths: [outside] }), outside).toEqual(['err', `forbidden path: ${outside}`]);
    }
    expect(app.openedUrls()).toHaveLength(opened);
    expect(await app.invoke('tray-menu', 'plugin:opener|reveal_item_in_dir', { paths: [path.join(downloads, 'reveal-me.json')] })).toEqual([
      'err',
      'Command plugin:opener|reveal_item_in_dir not allowed by ACL',
    ]);
  });
});

describe('the save dialog', () => {
  /** Opens the dialog from the main window; the answer arrives once the dialog is closed. */
  async function openSave(options: Record<string, unknown>) {
    const page = await app.page('main');
    await page.evaluate((o) => {
      const w = window as unknown as { saved?: Promise<unknown> };
      w.saved = window.__QLMR_HOST__!.invoke('plugin:dialog|save', { options: o }).then(
        (v) => ['ok', v],
        (e) => ['err', String(e)],
      );
    }, options);
    const id = await waitFor('the save dialog', () => {
      try {
        return display.xdotool('search', '--onlyvisible', '--name', String(options.title)).split('\n')[0];
      } catch {
        return undefined;
      }
    });
    display.xdotool('windowfocus', '--sync', id);
    return {
      id,
      answer: () => page.evaluate(() => (window as unknown as { saved: Promise<unknown> }).saved),
    };
  }

  it('answers the chosen path, which may then be written', async () => {
    const chosen = path.join(desktop, 'vaskmoor-gacha-2024-05-01.vaskmoorgacha.json');
    expect(await write(chosen, '{}')).toEqual(forbidden(chosen));
    const dialog = await openSave({
      title: 'Export records',
      defaultPath: 'vaskmoor-gacha-2024-05-01.vaskmoorgacha.json',
      filters: [{ name: 'JSON', extensions: ['json', 'vaskmoorgacha.json'] }],
    });
    display.xdotool('key', '--clearmodifiers', 'ctrl+a');
    display.xdotool('type', '--delay', '5', chosen);
    display.xdotool('key', 'Return');
    expect(await dialog.answer()).toEqual(['ok', chosen]);
    expect(await write(chosen, '{"records":[]}')).toEqual(['ok', null]);
    expect(readFileSync(chosen, 'utf8')).toBe('{"records":[]}');
    // Only the chosen file joined the scope.
    const sibling = path.join(desktop, 'other.json');
    expect(await write(sibling, '{}')).toEqual(forbidden(sibling));
  });

  it('proposes the default name in Downloads and answers null when cancelled', async () => {
    const dialog = await openSave({ title: 'Export CSV', defaultPath: 'vaskmoor-gacha-2024-05-02.csv', filters: [{ name: 'CSV', extensions: ['csv'] }] });
    // Accepting the proposal as it stands saves under the default name in Downloads.
    display.xdotool('key', 'Return');
    expect(await dialog.answer()).toEqual(['ok', path.join(downloads, 'vaskmoor-gacha-2024-05-02.csv')]);

    const cancelled = await openSave({ title: 'Export again', defaultPath: 'x.csv' });
    display.xdotool('key', 'Escape');
    expect(await cancelled.answer()).toEqual(['ok', null]);
  });

  it('rejects mistyped options without opening a dialog', async () => {
    expect(await app.invoke('main', 'plugin:dialog|save', { options: { filters: 'json' } })).toEqual([
      'err',
      'invalid args `options` for command `save`: filters: invalid type: string "json", expected a sequence',
    ]);
  });
});
