import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Display, keyringEntry, launch, removeTree, secretTool, type AppProcess } from './lib/harness';

const SERVICE = 'com.quillamar.dev';
const ENTRIES = ['qlmr.token.hypergryph', 'qlmr.token.gryphline', 'qlmr.cloud.accessToken', 'qlmr.cloud.refreshToken'];

let display: Display;
let app: AppProcess;

beforeAll(async () => {
  display = await Display.start();
  app = await launch(display);
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
});

const stored = (name: string) => keyringEntry(app, name);

describe('protected storage', () => {
  it('keeps each entry in the Secret Service, reads it back and removes it', async () => {
    const secrets = new Map(ENTRIES.map((name, i) => [name, `secret-${i}-令牌-${Date.now()}`]));
    for (const [name, value] of secrets) {
      expect(await app.invoke('main', 'plugin:vault|get', { name })).toEqual(['ok', null]);
      expect(await app.invoke('main', 'plugin:vault|set', { name, value })).toEqual(['ok', null]);
    }
    for (const [name, value] of secrets) {
      expect(stored(name)).toBe(value);
      expect(await app.invoke('main', 'plugin:vault|get', { name })).toEqual(['ok', value]);
    }
    // Overwriting replaces; removing leaves the other entries.
    expect(await app.invoke('main', 'plugin:vault|set', { name: ENTRIES[0], value: 'newer' })).toEqual(['ok', null]);
    expect(stored(ENTRIES[0])).toBe('newer');
    expect(await app.invoke('main', 'plugin:vault|remove', { name: ENTRIES[0] })).toEqual(['ok', null]);
    expect(stored(ENTRIES[0])).toBeNull();
    expect(await app.invoke('main', 'plugin:vault|get', { name: ENTRIES[0] })).toEqual(['ok', null]);
    expect(await app.invoke('main', 'plugin:vault|remove', { name: ENTRIES[0] })).toEqual(['ok', null]);
    expect(await app.invoke('main', 'plugin:vault|get', { name: ENTRIES[1] })).toEqual(['ok', secrets.get(ENTRIES[1])]);

    // An entry written by someone else under the same service and name reads the same way.
    expect(secretTool(app, ['store', '--label=outside', 'server', SERVICE, 'user', ENTRIES[2], 'type', 'plaintext'], 'from-outside').status).toBe(0);
    expect(await app.invoke('main', 'plugin:vault|get', { name: ENTRIES[2] })).toEqual(['ok', 'from-outside']);

    const output = app.stdout + app.stderr;
    for (const value of [...secrets.values(), 'newer', 'from-outside']) expect(output).not.toContain(value);
  });

  it('refuses names outside the fixed set and calls with missing arguments', async () => {
    for (const name of ['qlmr.token', 'qlmr.token.', 'qlmr.token.other', 'QLMR.TOKEN.HYPERGRYPH', 'qlmr.cloud.accessToken ', '']) {
      for (const cmd of ['get', 'set', 'remove']) {
        expect(await app.invoke('main', `plugin:vault|${cmd}`, { name, value: 'x' })).toEqual(['err', `unknown protected entry: ${name}`]);
      }
    }
    expect(stored('qlmr.token.other')).toBeNull();
    expect(await app.invoke('main', 'plugin:vault|set', { name: ENTRIES[1] })).toEqual([
      'err',
      'invalid args `value` for command `set`: command set missing required key value',
    ]);
    expect(await app.invoke('main', 'plugin:vault|get', {})).toEqual(['err', 'invalid args `name` for command `get`: command get missing required key name']);
  });

  it('is not granted to the tray-menu window', async () => {
    expect(await app.invoke('main', 'plugin:vault|set', { name: ENTRIES[3], value: 'kept' })).toEqual(['ok', null]);
    for (const cmd of ['get', 'set', 'remove']) {
      expect(await app.invoke('tray-menu', `plugin:vault|${cmd}`, { name: ENTRIES[3], value: 'changed' })).toEqual([
        'err',
        `Command plugin:vault|${cmd} not allowed by ACL`,
      ]);
    }
    expect(stored(ENTRIES[3])).toBe('kept');
  });
});

describe('without a reachable secret store', () => {
  let lone: AppProcess | undefined;

  afterAll(async () => {
    await lone?.stop();
    if (lone) {
      removeTree(lone.dir);
      removeTree(lone.home);
    }
  });

  it('rejects each call with the store error and never shows the value', async () => {
    lone = await launch(display, { secretService: false });
    const value = 'never-shown-4711';
    const answers = [
      await lone.invoke('main', 'plugin:vault|set', { name: ENTRIES[0], value }),
      await lone.invoke('main', 'plugin:vault|get', { name: ENTRIES[0] }),
      await lone.invoke('main', 'plugin:vault|remove', { name: ENTRIES[0] }),
    ];
    for (const [kind, text] of answers) {
      expect(kind).toBe('err');
      expect(typeof text).toBe('string');
      expect(text).not.toBe('');
      expect(text).not.toContain(value);
    }
    expect(lone.stdout + lone.stderr).not.toContain(value);
  });
});
