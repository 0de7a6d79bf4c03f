import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Display, launch, recordEvent, removeTree, waitFor, type AppProcess } from './lib/harness';
import { chooseLanguage, goTo, textOf, waitForText } from './lib/pages';
import { MANIFEST_PATH, TRUSTED_KEY, UPDATE_ORIGIN, UpdateServer, makeStrangerKey, sign } from './lib/update-server';

const PROGRESS = 'qlmr://updater-progress';

let display: Display;
let server: UpdateServer;
let app: AppProcess;
let keyDir: string;

beforeAll(async () => {
  display = await Display.start();
  server = await UpdateServer.start();
  keyDir = mkdtempSync(path.join(tmpdir(), 'qlmr-e2e-keys-'));
  app = await launch(display);
});

afterAll(async () => {
  await app?.stop();
  await server?.stop();
  await display?.stop();
  if (keyDir) removeTree(keyDir);
});

const digest = (file: string) => createHash('sha256').update(readFileSync(file)).digest('hex');
const entries = () => readdirSync(app.dir).sort();

// The new "executable": when started, it writes how it was started beside itself. Padded so that
// it arrives in several pieces.
const newExe = Buffer.from(`#!/bin/sh\nprintf '%s\\n' "$0" > "$(dirname "$0")/restarted.txt"\n#${'-'.repeat(300_000)}\n`);

interface InstallOutcome {
  result: ['ok' | 'err', unknown];
  events: { event: string; contentLength?: number | null; chunkLength?: number }[];
}

/** download_and_install from the main window, collecting the progress events it gets. */
async function installFromPage(): Promise<InstallOutcome> {
  const main = await app.page('main');
  return main.evaluate(async (event) => {
    const host = window.__QLMR_HOST__!;
    const events: InstallOutcome['events'] = [];
    const id = host.on(event, (m) => events.push(m.payload as InstallOutcome['events'][number]));
    await host.invoke('plugin:event|listen', { event, handler: id });
    let result: InstallOutcome['result'];
    try {
      result = ['ok', await host.invoke('plugin:updater|download_and_install', {})];
    } catch (e) {
      result = ['err', e instanceof Error ? e.message : e];
    }
    host.off(event, id);
    await host.invoke('plugin:event|unlisten', { event, eventId: id });
    return { result, events };
  }, PROGRESS);
}

async function offerAndCheck(version: string, pkg: Buffer, signature: string) {
  server.offer(version, server.addPackage(`quillamar-${version}-${Date.now()}`, pkg), signature);
  const [kind, info] = await app.invoke('main', 'plugin:updater|check');
  expect(kind).toBe('ok');
  expect(info).toMatchObject({ available: true, version });
}

describe('update check', () => {
  it('reports a newer version, and nothing for the same or an older one', async () => {
    const signature = sign(TRUSTED_KEY, newExe);
    const url = server.addPackage('checked', newExe);
    server.offer('0.5.0', url, signature, { notes: 'Better statistics', pub_date: '2025-06-01T08:00:00Z' });
    server.requests.length = 0;
    expect(await app.invoke('main', 'plugin:updater|check')).toEqual([
      'ok',
      { available: true, currentVersion: '0.4.1', version: '0.5.0', date: '2025-06-01T08:00:00Z', body: 'Better statistics' },
    ]);
    // Only the configured endpoint is asked; the package is not fetched by a check.
    expect(server.requests).toEqual([MANIFEST_PATH]);

    for (const version of ['0.4.1', '0.4.0', '0.4.1-rc.1']) {
      server.offer(version, url, signature);
      expect(await app.invoke('main', 'plugin:updater|check')).toEqual(['ok', null]);
    }
    server.manifest = { status: 204 };
    expect(await app.invoke('main', 'plugin:updater|check')).toEqual(['ok', null]);
    // With nothing on offer there is nothing to install.
    expect(await app.invoke('main', 'plugin:updater|download_and_install')).toEqual(['err', 'no update to install: check for one first']);
  });

  it('fails on an unusable manifest or one whose package is not on the web', async () => {
    server.manifest = { status: 500 };
    expect(await app.invoke('main', 'plugin:updater|check')).toEqual([
      'err',
      `cannot fetch the update manifest from ${UPDATE_ORIGIN}${MANIFEST_PATH}: the server answered HTTP 500`,
    ]);
    server.manifest = { status: 200, body: { version: 'soon' } };
    expect(await app.invoke('main', 'plugin:updater|check')).toEqual(['err', 'the update manifest is not usable: no semantic version']);
    server.offer('0.5.0', 'file:///etc/passwd', sign(TRUSTED_KEY, newExe));
    expect(await app.invoke('main', 'plugin:updater|check')).toEqual([
      'err',
      'the update manifest is not usable: the package address is not an http(s) address',
    ]);
    expect(await app.invoke('main', 'plugin:updater|download_and_install')).toEqual(['err', 'no update to install: check for one first']);
  });

  it('is not granted to the tray-menu window', async () => {
    expect(await app.invoke('tray-menu', 'plugin:updater|check')).toEqual(['err', 'Command plugin:updater|check not allowed by ACL']);
  });
});

describe('the about page', () => {
  it('tells a failed check in a short sentence of the current language and leaves the technical text to the log', async () => {
    server.manifest = { status: 500 };
    await chooseLanguage(app, 'English');
    const main = await goTo(app, '/about');
    await main.click('[data-testid="about-check"]');
    const shown = await waitForText(main, '[data-testid="about-update-failure"]', 'Could not check');
    expect(shown).toBe('Could not check for updates. Check your network connection and try again.');
    expect(await textOf(main, '[data-testid="about-page"]')).not.toMatch(/cannot fetch|HTTP 500|127\.0\.0\.1/);
    const technical = `cannot fetch the update manifest from ${UPDATE_ORIGIN}${MANIFEST_PATH}: the server answered HTTP 500`;
    await waitFor('the failure in the log', () => app.stderr.includes(`检查更新失败: ${technical}`));
    await chooseLanguage(app, '简体中文');
  });

  it("shows the portable copy's download note and links in Chinese in every language", async () => {
    // Not installed on this system: the program is a portable copy.
    expect(await app.invoke('main', 'is_portable')).toEqual(['ok', true]);
    for (const [language, title] of [['English', 'About'], ['日本語', '情報'], ['简体中文', '关于']] as const) {
      await chooseLanguage(app, language);
      const main = await goTo(app, '/about');
      await waitForText(main, '.vk-header__title', title);
      const portable = await main.$eval('[data-testid="about-portable"]', (el) => [
        el.querySelector('p')!.textContent,
        ...Array.from(el.querySelectorAll('a'), (a) => a.textContent),
      ]);
      expect(portable, language).toEqual(['便携版不支持自动更新，请手动下载最新版本', 'GitHub 下载', '国内下载']);
    }
  });
});

describe('download and install', () => {
  it('refuses a tampered package and one signed by another key, leaving the executable as it was', async () => {
    const before = digest(app.exe);
    const entriesBefore = entries();
    const tampered = Buffer.from(newExe);
    tampered[tampered.length - 10] ^= 1;
    const stranger = makeStrangerKey(keyDir);
    const cases: [string, Buffer, string, RegExp][] = [
      ['tampered', tampered, sign(TRUSTED_KEY, newExe), /^the update package is refused: the signature does not match the data$/],
      ['tampered, legacy signature', tampered, sign(TRUSTED_KEY, newExe, { legacy: true }), /^the update package is refused: the signature does not match the data$/],
      ['another key', newExe, sign(stranger, newExe), /^the update package is refused: the signature was made with key [0-9A-F]+, not with the trusted key [0-9A-F]+$/],
    ];
    for (const [what, pkg, signature, reason] of cases) {
      await offerAndCheck('0.5.0', pkg, signature);
      const { result, events } = await installFromPage();
      expect(result[0], what).toBe('err');
      expect(result[1], what).toMatch(reason);
      // It was downloaded in full before being refused.
      expect(events.at(-1), what).toEqual({ event: 'Finished' });
      expect(digest(app.exe), what).toBe(before);
      expect(entries(), what).toEqual(entriesBefore);
    }
    // A package that is not there at all.
    server.offer('0.5.0', `${UPDATE_ORIGIN}/packages/missing`, sign(TRUSTED_KEY, newExe));
    expect((await app.invoke('main', 'plugin:updater|check'))[0]).toBe('ok');
    expect((await installFromPage()).result).toEqual([
      'err',
      `cannot download the update package from ${UPDATE_ORIGIN}/packages/missing: the server answered HTTP 404`,
    ]);
    expect(digest(app.exe)).toBe(before);
    expect(entries()).toEqual(entriesBefore);
  });

  it('installs a signed package over the executable, reporting progress', async () => {
    const entriesBefore = entries();
    await offerAndCheck('0.5.0', newExe, sign(TRUSTED_KEY, newExe));
    // The rest of the package is sent once the first piece has been reported.
    server.holdAfterFirstPiece = true;
    const seen = await recordEvent<InstallOutcome['events'][number]>(await app.page('main'), PROGRESS);
    const install = installFromPage();
    await waitFor('the first piece reported', async () => (await seen()).some((e) => e.event === 'Progress'));
    server.holdAfterFirstPiece = false;
    expect(server.release()).toBe(1);
    const { result, events } = await install;
    expect(result).toEqual(['ok', null]);
    expect(readFileSync(app.exe).equals(newExe)).toBe(true);
    expect(statSync(app.exe).mode & 0o111).toBe(0o111);
    expect(entries()).toEqual(entriesBefore);

    expect(events[0]).toEqual({ event: 'Started', contentLength: newExe.length });
    expect(events.at(-1)).toEqual({ event: 'Finished' });
    const progress = events.slice(1, -1);
    expect(progress.length).toBeGreaterThan(1);
    expect(progress.every((e) => e.event === 'Progress')).toBe(true);
    expect(progress.reduce((n, e) => n + (e.chunkLength ?? 0), 0)).toBe(newExe.length);
  });

  it('restart starts the installed executable from where the program was started', async () => {
    const marker = path.join(app.dir, 'restarted.txt');
    expect(existsSync(marker)).toBe(false);
    const main = await app.page('main');
    // The answer may not get back before the process leaves; a refusal does.
    const refusal = main
      .evaluate(async () => {
        try {
          await window.__QLMR_HOST__!.invoke('plugin:process|restart', {});
          return null;
        } catch (e) {
          return e instanceof Error ? e.message : String(e);
        }
      })
      .catch(() => null);
    expect(await Promise.race([refusal, app.exited.then(() => null)])).toBeNull();
    const exit = await app.exited;
    expect(exit.code).toBe(0);
    const started = await waitFor('the installed executable to run', () => existsSync(marker) && readFileSync(marker, 'utf8'));
    expect(started).toBe(`${app.exe}\n`);
  });
});
