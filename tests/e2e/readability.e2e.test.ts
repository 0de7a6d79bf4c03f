// Readability in the running program, measured from the computed styles in both themes: the current
// sidebar entry and the links keep 4.5:1, every control reached with Tab draws a focus mark that can
// be seen, the language list works from the keyboard alone, and the sign-in notice leaves the
// window's buttons and the theme switch free.
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { start, type FakeOperator } from './fake-operator/server.mjs';
import { Display, waitFor, type AppProcess } from './lib/harness';
import { launchWithHistory } from './lib/history';
import { fillToken } from './lib/imports';
import { chooseLanguage, goTo, switchTheme, textOf, untilStill } from './lib/pages';
import { contrasts, cutTexts, focusedControl } from './lib/readability';

let display: Display;
let app: AppProcess;
let main: Page;

beforeAll(async () => {
  display = await Display.start();
  app = await launchWithHistory(display);
  main = await app.page('main');
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
});

const THEMES = ['light', 'dark'] as const;

describe.each(THEMES)('in the %s theme', (theme) => {
  beforeAll(() => switchTheme(main, theme));

  it('the current sidebar entry and the links read at 4.5:1 or more', async () => {
    await goTo(app, '/about');
    const readings = [
      ...(await contrasts(main, '.vk-sidebar-nav-item[aria-current="page"] .vk-sidebar-label')),
      ...(await contrasts(main, '.vk-sidebar-nav-item[aria-current="page"] .vk-sidebar-icon svg')),
      // The page's links: external anchors and the legal texts' link buttons.
      ...(await contrasts(main, '.vk-page-area a[href], .vk-legal-link')),
    ];
    expect(readings.length).toBeGreaterThanOrEqual(5);
    expect(readings.filter((r) => r.ratio < 4.5)).toEqual([]);
  });

  // The statistics page once per pool tab (only the chosen tab's panel is in the page); the about
  // page also with the legal texts open, whose tabs and close button follow the page's controls.
  it.each([
    { route: '/stats', shown: 'limited pools', press: '.vk-pool-tabs__tab:nth-child(1)' },
    { route: '/stats', shown: 'weapon pools', press: '.vk-pool-tabs__tab:nth-child(2)' },
    { route: '/stats', shown: 'standard pool', press: '.vk-pool-tabs__tab:nth-child(3)' },
    { route: '/stats', shown: 'beginner pool', press: '.vk-pool-tabs__tab:nth-child(4)' },
    { route: '/settings', shown: 'page' },
    { route: '/account', shown: 'page' },
    { route: '/about', shown: 'page' },
    { route: '/about', shown: 'legal texts', press: '.vk-legal-link' },
  ])('Tab through $route ($shown) shows a focus mark on every control it reaches', async ({ route, press }) => {
    await goTo(app, route);
    if (press) await main.click(press);
    await main.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    const seen = new Set<string>();
    const reached: string[] = [];
    const problems: string[] = [];
    for (let i = 0; i < 250; i++) {
      await main.keyboard.press('Tab');
      // Controls that fade in on focus are measured once their fade has ended.
      await untilStill(main);
      const control = await focusedControl(main);
      if (!control) continue;
      if (seen.has(control.key)) break;
      seen.add(control.key);
      reached.push(control.what);
      if (control.problem) problems.push(`${control.what}: ${control.problem}`);
    }
    // The title bar, the sidebar, the header and the page's own controls.
    expect(seen.size).toBeGreaterThan(route === '/stats' ? 20 : 15);
    expect(problems).toEqual([]);
    if (press === '.vk-legal-link') {
      expect(reached.filter((what) => what.startsWith('button.vk-legal__tab'))).toHaveLength(2);
      await main.keyboard.press('Escape');
      await waitFor('the legal texts to close', async () => (await main.$('.vk-legal')) === null);
    }
  });
});

describe('the language list', () => {
  const trigger = '.vk-lang-trigger';
  const active = () => main.evaluate(() => document.activeElement?.textContent ?? '');
  const expanded = () => main.$eval(trigger, (b) => b.getAttribute('aria-expanded'));

  it('works from the keyboard alone: Enter opens it with the focus inside, arrows move, Enter chooses, Escape closes', async () => {
    await goTo(app, '/settings');
    await main.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await waitFor('the language button by Tab', async () => {
      await main.keyboard.press('Tab');
      return main.evaluate((sel) => document.activeElement === document.querySelector(sel), trigger);
    });
    await main.keyboard.press('Enter');
    await waitFor('the focus in the list', async () => (await active()).includes('简体中文') && (await expanded()) === 'true');
    expect((await focusedControl(main))!.problem).toBe('');
    await main.keyboard.press('ArrowDown');
    expect(await active()).toContain('English');
    expect((await focusedControl(main))!.problem).toBe('');
    await main.keyboard.press('Enter');
    await waitFor('English', async () => (await textOf(main, '.vk-header__title')) === 'Settings');
    expect(await expanded()).toBe('false');
    expect(await main.evaluate((sel) => document.activeElement === document.querySelector(sel), trigger)).toBe(true);

    await main.keyboard.press('Enter');
    await waitFor('the focus in the list', async () => (await active()).includes('English'));
    await main.keyboard.press('ArrowUp');
    expect(await active()).toContain('简体中文');
    await main.keyboard.press('Escape');
    await waitFor('the list to close', async () => (await expanded()) === 'false');
    expect(await main.evaluate((sel) => document.activeElement === document.querySelector(sel), trigger)).toBe(true);
    expect(await textOf(main, '.vk-header__title')).toBe('Settings');

    // Back to Chinese for the other cases, by keyboard too.
    await main.keyboard.press('Enter');
    await waitFor('the focus in the list', async () => (await active()).includes('English'));
    await main.keyboard.press('Home');
    await main.keyboard.press('Enter');
    await waitFor('Chinese', async () => (await textOf(main, '.vk-header__title')) === '设置');
  });
});

describe('the sidebar', () => {
  // It leaves the window without an active account; the sign-in case after it adds one.
  it('cuts no text in any language, with the account shown and without one', async () => {
    const cut: string[] = [];
    const measure = async (state: string) => {
      for (const language of ['简体中文', 'English', '日本語'] as const) {
        await chooseLanguage(app, language);
        for (const c of await cutTexts(main, '.vk-sidebar')) cut.push(`${state}, ${language}: ${c.what} "${c.text}"`);
      }
    };
    await measure('with the account');
    await main.evaluate(() => localStorage.removeItem('qlmr.activeUid'));
    await main.reload();
    await main.waitForSelector('.vk-sidebar-footer-sub--tip');
    await measure('without an account');
    expect(cut).toEqual([]);
  });
});

describe('the sign-in notice', () => {
  let fake: FakeOperator;
  beforeAll(async () => {
    fake = await start();
  });
  afterAll(() => fake?.stop());

  it('covers neither the title bar buttons nor the theme switch', async () => {
    await goTo(app, '/account');
    await fillToken(main, 'e2e-account-token-hypergryph');
    await main.click('[data-testid="account-add"]');
    const notice = await main.waitForSelector('[data-testid="account-success"]');
    // Once its slide-in has ended.
    await untilStill(main);
    const overlaps = await main.evaluate((n) => {
      const a = n.getBoundingClientRect();
      return Array.from(document.querySelectorAll('.titlebar button, .vk-theme-toggle'))
        .filter((c) => {
          const b = c.getBoundingClientRect();
          return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
        })
        .map((c) => c.getAttribute('aria-label'));
    }, notice!);
    expect(overlaps).toEqual([]);
    const [reading] = await contrasts(main, '[data-testid="account-success"]');
    expect(reading.ratio).toBeGreaterThanOrEqual(4.5);
  });
});
