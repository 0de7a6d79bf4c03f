import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { Page } from 'puppeteer-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { Display, launch, removeTree, waitFor, type AppProcess } from './lib/harness';
import { MANIFEST_PATH, TRUSTED_KEY, UpdateServer, makeStrangerKey, sign } from './lib/update-server';

let display: Display;
let server: UpdateServer;
let keyDir: string;
let app: AppProcess | undefined;

// The new "executable": when started, it notes how it was started beside itself. Padded so that
// it arrives in several pieces.
const newExe = Buffer.from(`#!/bin/sh\nprintf '%s\\n' "$0" > "$(dirname "$0")/restarted.txt"\n#${'-'.repeat(300_000)}\n`);
const digest = (file: string) => createHash('sha256').update(readFileSync(file)).digest('hex');

beforeAll(async () => {
  display = await Display.start();
  server = await UpdateServer.start();
  keyDir = mkdtempSync(path.join(tmpdir(), 'qlmr-e2e-keys-'));
});

afterEach(async () => {
  if (!app) return;
  await app.stop();
  removeTree(app.dir);
  removeTree(app.home);
  app = undefined;
});

afterAll(async () => {
  await server?.stop();
  await display?.stop();
  if (keyDir) removeTree(keyDir);
});

/** Starts an installed copy (not a portable one), so that it offers to install updates itself. */
async function launchInstalled(dir?: string): Promise<AppProcess> {
  const home = mkdtempSync(path.join(tmpdir(), 'qlmr-e2e-home-'));
  mkdirSync(path.join(home, '.local/share/applications'), { recursive: true });
  writeFileSync(path.join(home, '.local/share/applications/com.quillamar.dev.desktop'), '[Desktop Entry]\nType=Application\nName=Quillamar\n');
  return launch(display, { home, dir });
}

/** Clicks the button with this text inside the element that matches the selector. */
function clickButton(page: Page, scope: string, text: string) {
  return page.$eval(
    scope,
    (root, label) => {
      const button = Array.from(root.querySelectorAll('button')).find((b) => b.textContent?.trim() === label);
      if (!button) throw new Error(`no button "${label}"`);
      button.click();
    },
    text,
  );
}

const attr = (page: Page, selector: string, name: string) =>
  page.evaluate((s, n) => document.querySelector(s)?.getAttribute(n) ?? null, selector, name);

describe('update flow in the pages', () => {
  it('offers the update found 2.5 s after start, installs it from the toast and restarts into it', async () => {
    server.offer('0.5.0', server.addPackage('good', newExe), sign(TRUSTED_KEY, newExe), { notes: 'Faster statistics' });
    const launchedAt = Date.now();
    app = await launchInstalled();
    const main = await app.page('main');

    await main.waitForSelector('[data-testid="update-toast"][data-status="available"]', { timeout: 20_000 });
    expect(await main.$eval('[data-testid="update-toast"]', (el) => el.textContent)).toContain('版本 v0.5.0 已发布');
    expect(server.requests).toContain(MANIFEST_PATH);
    // The tray-menu window checks too, after writing the shared check time, and its permissions refuse it.
    await waitFor('the tray-menu window to check', () => app!.stderr.includes('检查更新失败: Command plugin:updater|check not allowed by ACL'));
    const checkedAt = Number(await main.evaluate(() => localStorage.getItem('qlmr.updater.lastCheckedAt')));
    // Written by this run's check.
    expect(checkedAt).toBeGreaterThanOrEqual(launchedAt);
    expect(checkedAt).toBeLessThanOrEqual(Date.now());

    await clickButton(main, '[data-testid="update-toast"]', '下载更新');
    await main.waitForSelector('[data-testid="update-toast"][data-status="ready"]', { timeout: 30_000 });
    expect(readFileSync(app.exe).equals(newExe)).toBe(true);

    await clickButton(main, '[data-testid="update-toast"]', '查看详情');
    await main.waitForSelector('[data-testid="about-update-status"][data-status="ready"]');
    expect(await main.evaluate(() => location.pathname)).toBe('/about');
    expect(await main.$('[data-testid="update-toast"]')).toBeNull();

    const marker = path.join(app.dir, 'restarted.txt');
    expect(existsSync(marker)).toBe(false);
    await main.$eval('[data-testid="about-restart"]', (el) => (el as HTMLElement).click()).catch(() => undefined);
    expect((await app.exited).code).toBe(0);
    expect(await waitFor('the installed executable to run', () => existsSync(marker) && readFileSync(marker, 'utf8'))).toBe(`${app.exe}\n`);
  });

  it('removes a copy an earlier update moved aside, shows a refused package as an error and leaves the executable as it was', async () => {
    const stranger = makeStrangerKey(keyDir);
    server.offer('0.5.0', server.addPackage('stranger', newExe), sign(stranger, newExe));
    // The copy that an install on Windows moves aside goes at the next start; nothing else beside it.
    const dir = mkdtempSync(path.join(tmpdir(), 'qlmr-e2e-app-'));
    const movedAside = path.join(dir, '.quillamar.replaced-1x2y');
    const other = path.join(dir, '.quillamar.update-1x2y');
    writeFileSync(movedAside, 'the executable before the last update');
    writeFileSync(other, 'an update being written');
    app = await launchInstalled(dir);
    const before = digest(app.exe);
    await waitFor('the moved-aside copy to go', () => !existsSync(movedAside));
    expect(existsSync(other)).toBe(true);
    const main = await app.page('main');

    await main.waitForSelector('[data-testid="update-toast"][data-status="available"]', { timeout: 20_000 });
    await clickButton(main, '[data-testid="update-toast"]', '查看详情');
    await main.waitForSelector('[data-testid="about-download"]');
    await main.$eval('[data-testid="about-download"]', (el) => (el as HTMLElement).click());
    await main.waitForSelector('[role="alert"]', { timeout: 30_000 });
    // Said in words on the page; the reason goes to the log.
    expect(await main.$eval('[role="alert"]', (el) => el.textContent)).toBe('更新下载或安装失败，请稍后重试。');
    await waitFor('the reason in the log', () => /下载更新失败: the update package is refused: the signature was made with key/.test(app!.stderr));
    expect(await main.$('[data-testid="update-toast"]')).toBeNull();
    expect(digest(app.exe)).toBe(before);

    // A correctly signed package offered later installs after a new check.
    server.offer('0.5.1', server.addPackage('good-later', newExe), sign(TRUSTED_KEY, newExe));
    await main.$eval('[data-testid="about-check"]', (el) => (el as HTMLElement).click());
    await waitFor('the new offer', async () => (await attr(main, '[data-testid="about-update-status"]', 'data-status')) === 'available');
    await main.$eval('[data-testid="about-download"]', (el) => (el as HTMLElement).click());
    await waitFor('the installed update', async () => (await attr(main, '[data-testid="about-update-status"]', 'data-status')) === 'ready', 30_000);
    expect(readFileSync(app.exe).equals(newExe)).toBe(true);
  });
});
