// The one-command demo: scripts/run.sh on a build without real endpoints starts the demo operator
// and the end-to-end build, here without a display, and prints the token to paste and how to see
// the program; signed in with that token, an import brings the whole demo history. Ctrl-C ends the
// demo and removes what it made.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, statSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO_UID, demoFixture, shippedPools } from './fake-operator/demo.mjs';
import { AppProcess, ROOT, removeTree, sleep, waitFor } from './lib/harness';
import { runImport, signIn, storedPulls } from './lib/imports';

let tmp: string;
let run: ChildProcess;
let out = '';
let exited: Promise<number | null>;

beforeAll(() => {
  tmp = mkdtempSync(path.join(tmpdir(), 'qlmr-e2e-demo-'));
  const { DISPLAY: _d, WAYLAND_DISPLAY: _w, QLMR_E2E_PORTS: _p, ...env } = process.env;
  run = spawn(path.join(ROOT, 'scripts/run.sh'), [], { cwd: tmp, env: { ...env, TMPDIR: tmp }, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  run.stdout!.on('data', (d) => (out += d.toString()));
  run.stderr!.on('data', (d) => (out += d.toString()));
  exited = new Promise((resolve) => run.on('exit', (code) => resolve(code)));
});

afterAll(async () => {
  if (run.exitCode === null && run.signalCode === null) {
    run.kill('SIGINT');
    await Promise.race([exited, sleep(15_000)]);
    try {
      process.kill(-run.pid!, 'SIGKILL');
    } catch {
      /* gone */
    }
  }
  for (const pid of runningBelow(tmp)) process.kill(pid, 'SIGKILL');
  removeTree(tmp);
});

/** Processes working in a folder below this one: what the demo started runs in its folder. */
function runningBelow(folder: string): number[] {
  return readdirSync('/proc')
    .filter((e) => /^\d+$/.test(e))
    .filter((pid) => {
      try {
        return readlinkSync(`/proc/${pid}/cwd`).startsWith(folder);
      } catch {
        return false;
      }
    })
    .map(Number);
}

const printed = (re: RegExp) => re.exec(out)?.[1];

describe('the demo', () => {
  let folder: string;
  let operator: string;

  it('prints the token and how to see the program; that token signs in and the import brings the whole demo history', async () => {
    await waitFor('the demo to start', () => out.includes('Ctrl-C ends the demo'), 180_000, 200);
    const token = printed(/Account token:\s+(\S+)/)!;
    const debugAddress = printed(/open\s+(http:\/\/127\.0\.0\.1:\d+) in a Chromium-based browser/)!;
    const screenshot = printed(/look at (\S+\.png), saved every/)!;
    operator = printed(/local demo operator \((http:\/\/127\.0\.0\.1:\d+)\)/)!;
    expect(out).toContain('No display: the program runs on a virtual one');
    expect([token, debugAddress, screenshot, operator].every(Boolean)).toBe(true);
    folder = path.dirname(screenshot);

    const app = new AppProcess(run, path.join(folder, 'app'), path.join(folder, 'home'), Number(new URL(debugAddress).port), '');
    const main = await app.page('main');
    await signIn(main, token, DEMO_UID);
    expect(await main.$eval(`[data-testid="account-row"][data-uid="${DEMO_UID}"]`, (e) => e.textContent)).toContain('试玩旅人');
    await main.click('.vk-sidebar a[href="/sync"]');
    await waitFor('the import page with the account', () => main.$('[data-testid="import-account"]'));
    const importedAt = Date.now();
    expect((await runImport(main)).outcome).toBe('import-done');

    const records = demoFixture().hypergryph![0].records!['1'];
    const expected = { char: Object.values(records.char!).flat().length, weapon: records.weapon!.length };
    expect(expected.char + expected.weapon).toBeGreaterThanOrEqual(300);
    expect(storedPulls(app, DEMO_UID)).toEqual(expected);
    // Every pool kind, under the ids of the shipped pool definitions.
    const poolIds = new Set([...Object.values(records.char!).flat(), ...records.weapon!].map((r) => r.poolId));
    for (const id of Object.keys(shippedPools())) expect(poolIds).toContain(id);
    expect([...poolIds].map((id) => id.split('_')[0]).sort()).toEqual(expect.arrayContaining(['beginner', 'special', 'standard', 'weaponbox', 'weponbox']));

    // The screenshot keeps up with the window.
    await waitFor('a screenshot after the import', () => existsSync(screenshot) && statSync(screenshot).mtimeMs > importedAt, 20_000, 200);
    expect(readFileSync(screenshot).subarray(0, 8)).toEqual(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
    await (await app.connect()).disconnect();
  }, 300_000);

  it('ends on Ctrl-C, with the program and the operator stopped and its folder removed', async () => {
    run.kill('SIGINT');
    expect(await Promise.race([exited, sleep(30_000).then(() => 'still running')])).toBe(0);
    expect(existsSync(folder)).toBe(false);
    expect(runningBelow(tmp)).toEqual([]);
    const { port } = new URL(operator);
    const refused = await new Promise((resolve) => {
      const socket = connect(Number(port), '127.0.0.1');
      socket.on('connect', () => (socket.destroy(), resolve(false)));
      socket.on('error', () => resolve(true));
    });
    expect(refused).toBe(true);
  });
});
