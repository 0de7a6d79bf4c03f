// Readability measured in the running program from the computed styles: text contrast over the
// colours really behind it, the focus mark of the focused control, and text cut at its box.
// The measuring code is installed into the page as plain source, so nothing the test runner adds to
// compiled functions reaches the page.
import type { Page } from 'puppeteer-core';

export interface ContrastReading {
  /** Contrast ratio, 1 to 21. */
  ratio: number;
  fg: string;
  bg: string;
}

export interface FocusReading {
  /** What the control is, for messages: tag, classes and its text or name. */
  what: string;
  /** Empty when the control draws a visible mark; otherwise why not. */
  problem: string;
}

export interface CutReading {
  what: string;
  text: string;
}

const SOURCE = String.raw`
(() => {
  if (window.__readability) return;
  const parse = (text) => {
    const m = /rgba?\(([^)]+)\)/.exec(text || '');
    if (!m) return null;
    const p = m[1].split(/[\s,\/]+/).filter(Boolean).map(Number);
    return { r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1 };
  };
  // The colour one element paints behind its content: its background colour, or where it has
  // none, the mean of its gradient's colour stops (the title bar is a gradient only).
  const layer = (el) => {
    const cs = getComputedStyle(el);
    const colour = parse(cs.backgroundColor);
    if (colour && colour.a > 0) return colour;
    const stops = (cs.backgroundImage.match(/rgba?\([^)]+\)/g) || []).map(parse);
    if (stops.length === 0) return null;
    const mean = (k) => stops.reduce((s, c) => s + c[k], 0) / stops.length;
    return { r: mean('r'), g: mean('g'), b: mean('b'), a: mean('a') };
  };
  const over = (top, below) => {
    const a = top.a;
    return { r: top.r * a + below.r * (1 - a), g: top.g * a + below.g * (1 - a), b: top.b * a + below.b * (1 - a), a: 1 };
  };
  /** The colour behind an element's content, composed from it and every ancestor. */
  const backdrop = (el) => {
    const layers = [];
    for (let e = el; e; e = e.parentElement) {
      const l = layer(e);
      if (l) layers.push(l);
      if (l && l.a >= 1) break;
    }
    return layers.reverse().reduce((below, top) => over(top, below), { r: 255, g: 255, b: 255, a: 1 });
  };
  const opacity = (el) => {
    let o = 1;
    for (let e = el; e; e = e.parentElement) o *= Number(getComputedStyle(e).opacity);
    return o;
  };
  const luminance = (c) => {
    const f = (v) => {
      v /= 255;
      return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b);
  };
  const ratio = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  const hex = (c) => '#' + [c.r, c.g, c.b].map((v) => Math.round(v).toString(16).padStart(2, '0')).join('');
  const describe = (el) => {
    const name = el.getAttribute('aria-label') || el.getAttribute('title') || (el.textContent || '').trim().slice(0, 40) || el.getAttribute('placeholder') || '';
    const cls = typeof el.className === 'string' ? el.className.split(/\s+/).filter(Boolean).slice(0, 2).join('.') : '';
    return el.tagName.toLowerCase() + (cls ? '.' + cls : '') + ' "' + name + '"';
  };

  /** Contrast of an element's text colour (its own opacity included) over what lies behind it. */
  const textContrast = (el) => {
    const bg = backdrop(el);
    const c = parse(getComputedStyle(el).color);
    const fg = over({ ...c, a: c.a * opacity(el) }, bg);
    return { ratio: ratio(fg, bg), fg: hex(fg), bg: hex(bg) };
  };

  /** Empty when the element draws a focus ring that can be seen; otherwise the reason. */
  const focusProblem = (el) => {
    const cs = getComputedStyle(el);
    const width = parseFloat(cs.outlineWidth) || 0;
    if (cs.outlineStyle === 'none' || width < 2) return 'no focus ring (outline ' + cs.outlineStyle + ' ' + cs.outlineWidth + ')';
    const rect = el.getBoundingClientRect();
    if (rect.width < 1 || rect.height < 1) return 'not on screen';
    if (opacity(el) < 0.9) return 'faded (opacity ' + opacity(el).toFixed(2) + ')';
    const offset = parseFloat(cs.outlineOffset) || 0;
    const ring = parse(cs.outlineColor);
    // A ring outside the element lies over its parent's colours, one inside over its own.
    const bg = backdrop(offset >= 0 ? el.parentElement : el);
    const r = ratio(over(ring, bg), bg);
    if (r < 3) return 'ring ' + hex(ring) + ' on ' + hex(bg) + ' has contrast ' + r.toFixed(2);
    // Cut by an ancestor that clips: along hidden axes always, along scrolling ones never (focus
    // scrolls the control into view).
    const out = Math.max(0, offset + width);
    for (let a = el.parentElement; a && a !== document.documentElement; a = a.parentElement) {
      const s = getComputedStyle(a);
      const clipX = s.overflowX === 'hidden' || s.overflowX === 'clip';
      const clipY = s.overflowY === 'hidden' || s.overflowY === 'clip';
      if (!clipX && !clipY) continue;
      const box = a.getBoundingClientRect();
      const l = box.left + parseFloat(s.borderLeftWidth), t = box.top + parseFloat(s.borderTopWidth);
      const rr = box.right - parseFloat(s.borderRightWidth), b = box.bottom - parseFloat(s.borderBottomWidth);
      if (clipX && (rect.left - out < l - 0.5 || rect.right + out > rr + 0.5)) return 'ring cut at the sides by ' + describe(a);
      if (clipY && (rect.top - out < t - 0.5 || rect.bottom + out > b + 0.5)) return 'ring cut at the top or bottom by ' + describe(a);
    }
    return '';
  };

  /** Elements under the root whose own text runs past a box that hides the overflow. */
  const cutTexts = (root) => {
    const cut = [];
    for (const el of root.querySelectorAll('*')) {
      const s = getComputedStyle(el);
      if (s.overflowX === 'visible' && s.textOverflow !== 'ellipsis') continue;
      if (el.scrollWidth > el.clientWidth + 1 || (s.overflowY !== 'visible' && el.scrollHeight > el.clientHeight + 1 && s.overflowY !== 'auto')) {
        if ((el.textContent || '').trim()) cut.push({ what: describe(el), text: (el.textContent || '').trim() });
      }
    }
    return cut;
  };

  /** Whether a field's placeholder fits its content box, measured in the field's font. */
  const placeholderFits = (input) => {
    const s = getComputedStyle(input);
    const ctx = document.createElement('canvas').getContext('2d');
    ctx.font = s.fontWeight + ' ' + s.fontSize + ' ' + s.fontFamily;
    const room = input.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
    return ctx.measureText(input.placeholder).width <= room + 0.5;
  };

  window.__readability = { textContrast, focusProblem, cutTexts, placeholderFits, describe };
})();
`;

async function install(page: Page): Promise<void> {
  await page.evaluate(SOURCE);
}

type Measure = {
  textContrast(el: Element): ContrastReading;
  focusProblem(el: Element): string;
  cutTexts(root: Element): CutReading[];
  placeholderFits(input: HTMLInputElement): boolean;
  describe(el: Element): string;
};

/** The contrast of the text of every element that matches the selector. */
export async function contrasts(page: Page, selector: string): Promise<(ContrastReading & { what: string })[]> {
  await install(page);
  return page.$$eval(selector, (els) => {
    const m = (window as unknown as { __readability: Measure }).__readability;
    return els.map((el) => ({ what: m.describe(el), ...m.textContrast(el) }));
  });
}

/** The focused control and whether its focus mark can be seen; null when the focus is on the document. */
export async function focusedControl(page: Page): Promise<(FocusReading & { key: string }) | null> {
  await install(page);
  return page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body || el === document.documentElement) return null;
    const m = (window as unknown as { __readability: Measure }).__readability;
    // Marks the element so that a second visit can be told from a new control.
    const host = el as HTMLElement & { __visit?: string };
    host.__visit ??= Math.random().toString(36).slice(2);
    return { what: m.describe(el), problem: m.focusProblem(el), key: host.__visit };
  });
}

export async function cutTexts(page: Page, selector: string): Promise<CutReading[]> {
  await install(page);
  return page.$$eval(selector, (roots) => roots.flatMap((r) => (window as unknown as { __readability: Measure }).__readability.cutTexts(r)));
}

export async function placeholderFits(page: Page, selector: string): Promise<boolean> {
  await install(page);
  return page.$eval(selector, (el) => (window as unknown as { __readability: Measure }).__readability.placeholderFits(el as HTMLInputElement));
}
