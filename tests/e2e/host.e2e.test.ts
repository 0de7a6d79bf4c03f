import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Display, launch, recordEvent, sleep, waitFor, type AppProcess } from './lib/harness';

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

describe('windows and bridge', () => {
  it('opens the main window at / and the tray menu at /tray-menu', async () => {
    const main = await app.page('main');
    const tray = await app.page('tray-menu');
    // The pages turn "/" into "/stats" in place once booted; the cases below run on the booted page.
    await waitFor('the boot to /stats', () => new URL(main.url()).pathname === '/stats');
    expect(await main.evaluate(() => history.length)).toBe(1);
    expect(new URL(tray.url()).pathname).toBe('/tray-menu');
    expect(await main.title()).toBe('Quillamar');
  });

  it('answers own commands from both windows and refuses bad arguments before running', async () => {
    for (const label of ['main', 'tray-menu'] as const) {
      expect(await app.invoke(label, 'is_portable')).toEqual(['ok', true]);
      expect(await app.invoke(label, 'toggle_sync')).toEqual(['ok', null]);
      expect(await app.invoke(label, 'navigate_main', {})).toEqual([
        'err',
        'invalid args `path` for command `navigate_main`: command navigate_main missing required key path',
      ]);
      const [kind, text] = await app.invoke(label, 'set_auto_sync', { enabled: 'yes' });
      expect(kind).toBe('err');
      expect(text).toMatch(/^invalid args `enabled` for command `set_auto_sync`: invalid type: string "yes", expected a boolean$/);
      expect(await app.invoke(label, 'Quit_app')).toEqual(['err', 'Command Quit_app not found']);
      expect(await app.invoke(label, 'quit_app ')).toEqual(['err', 'Command quit_app  not found']);
    }
  });

  it('keeps every answer with its call, whether the reply carries it or a later signal', async () => {
    const main = await app.page('main');
    const text = 'a "quoted" \\ back\nslash, 星 and \u2028';
    const [answers, echoed] = await main.evaluate(async (text) => {
      const host = window.__QLMR_HOST__!;
      const db = await host.invoke('plugin:sql|load', { db: await host.invoke('prepare_db_path') });
      // Long enough to go to the SQL worker and be answered later; the ones behind it queue there.
      const slow = 'WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 300000) SELECT count(*) + $1 AS n FROM k';
      const calls: Promise<unknown>[] = [];
      for (let i = 0; i < 30; i++) {
        calls.push(host.invoke('plugin:sql|select', { db, query: i % 3 === 0 ? slow : 'SELECT $1 AS n', values: [i] }));
        calls.push(host.invoke('is_portable'));
      }
      return [await Promise.all(calls), await host.invoke('plugin:sql|select', { db, query: 'SELECT $1 AS s', values: [text] })];
    }, text);
    expect(answers).toEqual(Array.from({ length: 30 }, (_, i) => [[{ n: i % 3 === 0 ? 300000 + i : i }], true]).flat());
    expect(echoed).toEqual([{ s: text }]);
  });

  it('refuses arguments that have no JSON form and takes any other non-object as none', async () => {
    const main = await app.page('main');
    const [bigint, fn, text] = await main.evaluate(async () => {
      const host = window.__QLMR_HOST__!;
      const settle = (p: Promise<unknown>) => p.then((v) => ['ok', v], (e) => ['err', String(e)]);
      return Promise.all([
        settle(host.invoke('is_portable', { n: BigInt(1) })),
        settle(host.invoke('is_portable', (() => 1) as never)),
        settle(host.invoke('navigate_main', 'x' as never)),
      ]);
    });
    expect(bigint).toEqual(['err', expect.stringMatching(/BigInt/)]);
    expect(fn).toEqual(['ok', true]);
    expect(text).toEqual(['err', 'invalid args `path` for command `navigate_main`: command navigate_main missing required key path']);
  });

  it('refuses plugin commands the tray-menu window is not granted', async () => {
    expect(await app.invoke('tray-menu', 'plugin:sql|load', { db: 'sqlite:x' })).toEqual(['err', 'Command plugin:sql|load not allowed by ACL']);
    expect(await app.invoke('tray-menu', 'plugin:window|minimize')).toEqual(['err', 'Command plugin:window|minimize not allowed by ACL']);
    expect(await app.invoke('tray-menu', 'plugin:app|version')).toEqual(['ok', '0.4.1']);
  });

  it('delivers navigate_main to the main window with replace set', async () => {
    const main = await app.page('main');
    const navigated = await recordEvent(main, 'qlmr:navigate');
    expect(await app.invoke('tray-menu', 'navigate_main', { path: '/cloud-sync?auth=1' })).toEqual(['ok', null]);
    const got = await waitFor('the navigate event', async () => (await navigated())[0]);
    expect(got).toEqual({ path: '/cloud-sync?auth=1', replace: true });
    // The layout followed it to the cloud page, whose login dialog would cover the cases below.
    await app.invoke('tray-menu', 'navigate_main', { path: '/stats' });
    await waitFor('the way back to /stats', () => new URL(main.url()).pathname === '/stats');
  });
});

describe('application protocol', () => {
  it('answers routes and missing files with the document', async () => {
    const main = await app.page('main');
    const answers = await main.evaluate(async () => {
      const out: Record<string, [number, string, boolean]> = {};
      for (const p of ['/stats', '/content/standard_1/data.json', '/Index.html', '/app-icon.svg']) {
        const r = await fetch(p);
        const text = await r.text();
        out[p] = [r.status, r.headers.get('content-type') ?? '', text.includes('<div id="root">')];
      }
      return out;
    });
    expect(answers['/stats']).toEqual([200, 'text/html', true]);
    expect(answers['/content/standard_1/data.json'][0]).toBe(200);
    expect(answers['/content/standard_1/data.json'][2]).toBe(true);
    expect(answers['/Index.html'][2]).toBe(true);
    expect(answers['/app-icon.svg'][0]).toBe(200);
    expect(answers['/app-icon.svg'][1]).toBe('image/svg+xml');
    expect(answers['/app-icon.svg'][2]).toBe(false);
  });
});

describe('links and navigation', () => {
  it('hands external links to the default browser and keeps the window on its page', async () => {
    const main = await app.page('main');
    const before = main.url();
    await main.evaluate(() => {
      for (const [id, href] of [['ext', 'https://example.invalid/download?x=1'], ['file', 'file:///etc/hostname']]) {
        const a = document.createElement('a');
        a.id = id;
        a.href = href;
        a.target = '_blank';
        a.textContent = id;
        document.body.appendChild(a);
      }
    });
    await main.click('#ext');
    await waitFor('the opened address', () => app.openedUrls().length > 0);
    await main.click('#file');
    // Nothing marks an address that is not opened: time for a wrong opening to show.
    await sleep(500);
    expect(app.openedUrls()).toEqual(['https://example.invalid/download?x=1']);
    expect(main.url()).toBe(before);
  });

  it('sends new-window requests to the default browser', async () => {
    const main = await app.page('main');
    await main.evaluate(() => {
      window.open('https://example.invalid/popup', '_blank');
    });
    await waitFor('the popup address at the browser', () => app.openedUrls().includes('https://example.invalid/popup'));
    // No page was made for it: only the two windows are there.
    const browser = await app.connect();
    await waitFor('only the two windows', () => browser.targets().filter((t) => t.type() === 'page').length === 2);
    const urls = browser.targets().filter((t) => t.type() === 'page').map((t) => t.url());
    expect(urls.every((u) => u.startsWith('qlmr://localhost/'))).toBe(true);
  });

  it('does not navigate the window away from the application', async () => {
    const main = await app.page('main');
    const before = main.url();
    await main.evaluate(() => {
      location.href = 'https://example.invalid/elsewhere';
    });
    await waitFor('the outside address at the browser', () => app.openedUrls().includes('https://example.invalid/elsewhere'));
    expect(main.url()).toBe(before);
  });

  it('refuses about: documents too, and the page keeps its document and bridge', async () => {
    const main = await app.page('main');
    const before = main.url();
    const navigations: [string, () => void][] = [
      ['location.href', () => (location.href = 'about:blank')],
      ['location.href with query and fragment', () => (location.href = 'about:blank?x=1#y')],
      ['about:srcdoc', () => (location.href = 'about:srcdoc')],
      ['other about: addresses', () => (location.href = 'ABOUT:version')],
      ['location.replace', () => location.replace('about:blank')],
      ['window.open into the window itself', () => window.open('about:blank', '_self')],
      [
        'a form',
        () => {
          const form = document.createElement('form');
          form.action = 'about:blank';
          document.body.append(form);
          form.submit();
        },
      ],
      [
        'a refresh',
        () => {
          const meta = document.createElement('meta');
          meta.httpEquiv = 'refresh';
          meta.content = '0;url=about:blank';
          document.head.append(meta);
        },
      ],
    ];
    type Probe = { kept?: boolean; aborted?: Promise<string> };
    for (const [what, navigate] of navigations) {
      await main.evaluate(() => {
        const w = window as unknown as Probe & { navigation: EventTarget };
        w.kept = true;
        w.aborted = new Promise((resolve) =>
          w.navigation.addEventListener('navigateerror', (e) => resolve((e as ErrorEvent).error?.name ?? 'error'), { once: true }),
        );
      });
      await main.evaluate(navigate);
      // A refused navigation ends in an abort; one that went ahead would take the document with it.
      expect(await main.evaluate(() => (window as unknown as Probe).aborted), what).toBe('AbortError');
      expect(await main.evaluate(() => (window as unknown as Probe).kept), what).toBe(true);
      expect(main.url(), what).toBe(before);
      expect(await app.invoke('main', 'is_portable'), what).toEqual(['ok', true]);
    }
  });

  it('brings the window back to its page, with its bridge, from an about: document it could not refuse', async () => {
    const main = await app.page('main');
    const before = main.url();
    // Sent from outside the page (the debugging port), so no page script can refuse it.
    void main.goto('about:blank').catch(() => undefined);
    await waitFor('the window sent away', () => app.stderr.includes(`[host] window main was sent to about:blank; loading ${before} again`));
    await waitFor('the window back at its page', async () => {
      if (main.url() !== before) return false;
      return main.evaluate(() => document.readyState === 'complete' && typeof window.__QLMR_HOST__ === 'object');
    });
    expect(await app.invoke('main', 'is_portable')).toEqual(['ok', true]);
  });

  it('opens no window of its own, whatever the address, and the page keeps working', async () => {
    const main = await app.page('main');
    const before = main.url();
    const browser = await app.connect();
    const pages = () => browser.targets().filter((t) => t.type() === 'page');
    expect(pages()).toHaveLength(2);
    type Popups = { popups?: (Window | null)[] };
    for (const [what, address] of [
      ['data:', 'data:text/html,<p>x</p>'],
      ['javascript:', 'javascript:1'],
      ['blob:', 'blob'],
      ['about:blank', 'about:blank'],
      ['no address', undefined],
    ] as [string, string | undefined][]) {
      // Many at once, as a page that floods would.
      await main.evaluate((address) => {
        const url = address === 'blob' ? URL.createObjectURL(new Blob(['<p>x</p>'], { type: 'text/html' })) : address;
        (window as unknown as Popups).popups = Array.from({ length: 20 }, () => window.open(url, '_blank'));
      }, address);
      await waitFor(`every window on ${what} gone`, () =>
        main.evaluate(() => (window as unknown as Popups).popups!.every((w) => w === null || w.closed)),
      );
      // The debugging port hears of their ends a moment later.
      await waitFor(`only the two windows after ${what}`, () => pages().length === 2);
      expect(pages().map((t) => t.url()), what).toEqual([expect.stringMatching(/^qlmr:\/\/localhost\//), expect.stringMatching(/^qlmr:\/\/localhost\//)]);
      expect(main.url(), what).toBe(before);
      expect(await app.invoke('main', 'is_portable'), what).toEqual(['ok', true]);
    }
    expect(app.openedUrls().filter((u) => !/^https?:/.test(u))).toEqual([]);
  });
});

describe('shared web profile', () => {
  it('shares local storage between the windows, with change notifications', async () => {
    const tray = await app.page('tray-menu');
    await tray.evaluate(() => {
      const w = window as unknown as { changes: string[] };
      w.changes = [];
      // The program writes its own keys meanwhile (the update check's time, say): only this test's count.
      window.addEventListener('storage', (e) => {
        if (e.key === 'qlmr.e2e') w.changes.push(`${e.key}=${e.newValue}`);
      });
    });
    const main = await app.page('main');
    await main.evaluate(() => localStorage.setItem('qlmr.e2e', 'shared'));
    await waitFor('the storage event', () => tray.evaluate(() => (window as unknown as { changes: string[] }).changes.length > 0));
    expect(await tray.evaluate(() => (window as unknown as { changes: string[] }).changes)).toEqual(['qlmr.e2e=shared']);
    expect(await tray.evaluate(() => localStorage.getItem('qlmr.e2e'))).toBe('shared');
  });
});

describe('closing and quitting', () => {
  it('prevents the close of the main window and tells the pages', async () => {
    const main = await app.page('main');
    const closes = await recordEvent(main, 'window-close-requested');
    expect(await app.invoke('main', 'plugin:window|close')).toEqual(['ok', null]);
    await waitFor('the close event', async () => (await closes()).length === 1);
    expect(await app.invoke('main', 'plugin:window|is_visible')).toEqual(['ok', true]);
  });

  it('quit_app ends the process with code 0', async () => {
    // The main page ends it on "tray-quit", or the quit thread 100 ms later; either way through
    // the orderly end (the case with a notification area and a busy page is in lifecycle).
    const answer = app.invoke('tray-menu', 'quit_app').catch(() => ['gone', null]);
    const exit = await app.exited;
    expect(exit.code).toBe(0);
    expect((await answer)[0]).not.toBe('err');
  });
});
