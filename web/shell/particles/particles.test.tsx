import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTheme } from '../theme';
import { ParticleBackground } from './ParticleBackground';
import { createParticles, drawFrame, type FrameContext, type Particle } from './particles';

type Op = [string, ...(number | string)[]];

/** Records what a frame draws: lines with their opacity and circles with their position. */
function recordingContext() {
  const ops: Op[] = [];
  let alpha = 1;
  let path: number[] = [];
  const ctx = {
    set globalAlpha(v: number) {
      alpha = v;
    },
    get globalAlpha() {
      return alpha;
    },
    set fillStyle(v: string) {
      ops.push(['color', v]);
    },
    strokeStyle: '',
    lineWidth: 1,
    clearRect: () => ops.push(['clear']),
    beginPath: () => (path = []),
    moveTo: (x: number, y: number) => path.push(x, y),
    lineTo: (x: number, y: number) => path.push(x, y),
    stroke: () => ops.push(['line', ...path, alpha]),
    arc: (x: number, y: number, r: number) => path.push(x, y, r),
    fill: () => ops.push(['dot', ...path, alpha]),
    setTransform: (...m: number[]) => ops.push(['transform', ...m]),
  };
    // Numbers after the operation's name.
  const of = (name: string) => ops.filter((o) => o[0] === name).map((o) => o.slice(1) as number[]);
  return { ctx, ops, lines: () => of('line'), dots: () => of('dot') };
}

const OPTIONS = { minSize: 1, maxSize: 3, maxSpeed: 0.5, connectParticles: true, connectDistance: 100 };
const particle = (p: Partial<Particle>): Particle => ({ x: 0, y: 0, size: 2, speedX: 0, speedY: 0, opacity: 0.5, opacitySpeed: 0, ...p });

describe('createParticles', () => {
  it('spreads positions, sizes, speeds and opacities over their ranges', () => {
    const low = createParticles(1, 200, 100, { ...OPTIONS, maxSpeed: 0.3 }, () => 0)[0];
    const high = createParticles(1, 200, 100, { ...OPTIONS, maxSpeed: 0.3 }, () => 0.999999)[0];
    expect(low).toEqual({ x: 0, y: 0, size: 1, speedX: -0.3, speedY: -0.3, opacity: 0.1, opacitySpeed: -0.005 });
    expect(high.x).toBeLessThan(200);
    expect(high.y).toBeLessThan(100);
    expect(high.size).toBeCloseTo(3);
    expect(high.speedX).toBeCloseTo(0.3);
    expect(high.opacity).toBeCloseTo(0.7);
    expect(high.opacitySpeed).toBeCloseTo(0.005);
    expect(createParticles(0, 200, 100, OPTIONS)).toEqual([]);
  });
});

describe('drawFrame', () => {
  it('joins near pairs once, fading with distance, at the positions before the move', () => {
    const rec = recordingContext();
    const list = [particle({ x: 0, y: 0, speedX: 5 }), particle({ x: 60, y: 80 }), particle({ x: 0, y: 99.9 })];
    drawFrame(rec.ctx as unknown as FrameContext, list, 500, 500, '#0d9488', OPTIONS);
    // 0 and 1 lie exactly 100 apart and stay unjoined; 0–2 (99.9) and 1–2 (about 63) are joined.
    const lines = rec.lines();
    expect(lines).toHaveLength(2);
    expect(lines[0].slice(0, 4)).toEqual([0, 0, 0, 99.9]);
    expect(lines[0][4]).toBeCloseTo((1 - 99.9 / 100) * 0.15);
    expect(lines[1].slice(0, 4)).toEqual([60, 80, 0, 99.9]);
    expect(rec.dots()[0].slice(0, 2)).toEqual([5, 0]);
    expect(rec.ctx.globalAlpha).toBe(1);
  });

  it('draws no lines when connecting is off', () => {
    const rec = recordingContext();
    drawFrame(rec.ctx as unknown as FrameContext, [particle({}), particle({ x: 1 })], 100, 100, '#fff', { ...OPTIONS, connectParticles: false });
    expect(rec.lines()).toHaveLength(0);
    expect(rec.dots()).toHaveLength(2);
  });

  it.each([
    [{ x: 199.8, speedX: 0.3 }, 0, 50],
    [{ x: 0.1, speedX: -0.3 }, 200, 50],
    [{ x: 10, y: 99.9, speedY: 0.2 }, 10, 0],
    [{ x: 10, y: 0.1, speedY: -0.2 }, 10, 100],
  ])('wraps %j around the edges of the area', (p, x, y) => {
    const list = [particle({ y: 50, ...p })];
    drawFrame(recordingContext().ctx as unknown as FrameContext, list, 200, 100, '#fff', OPTIONS);
    expect(list[0].x).toBeCloseTo(x);
    expect(list[0].y).toBeCloseTo(y);
  });

  it('turns the opacity round at its bounds', () => {
    const rising = particle({ opacity: 0.695, opacitySpeed: 0.005 });
    const falling = particle({ opacity: 0.104, opacitySpeed: -0.004 });
    const steady = particle({ opacity: 0.4, opacitySpeed: 0.004 });
    drawFrame(recordingContext().ctx as unknown as FrameContext, [rising, falling, steady], 100, 100, '#fff', OPTIONS);
    expect(rising.opacitySpeed).toBe(-0.005);
    expect(falling.opacitySpeed).toBe(0.004);
    expect(steady.opacitySpeed).toBe(0.004);
  });
});

describe('ParticleBackground', () => {
  let frames: Map<number, FrameRequestCallback>;
  let rec: ReturnType<typeof recordingContext>;
  const runFrame = () =>
    act(() => {
      const pending = Array.from(frames.values());
      frames.clear();
      pending.forEach((fn) => fn(0));
    });

  beforeEach(() => {
    localStorage.setItem('qlmr.theme', 'light');
    frames = new Map();
    let next = 1;
    vi.stubGlobal('requestAnimationFrame', (fn: FrameRequestCallback) => {
      frames.set(next, fn);
      return next++;
    });
    vi.stubGlobal('cancelAnimationFrame', (id: number) => frames.delete(id));
    rec = recordingContext();
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(() => rec.ctx as never);
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(() => ({ width: 200, height: 100 }) as DOMRect);
    vi.stubGlobal('devicePixelRatio', 1.5);
  });
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
    localStorage.clear();
  });

  it('sizes the pixel buffer by the pixel ratio and wraps at the visible edge', () => {
    // Every particle starts at the far right, moving right at full speed.
    vi.spyOn(Math, 'random').mockReturnValue(0.999);
    const { container } = render(
      <div>
        <ParticleBackground particleCount={1} maxSpeed={0.5} connectParticles={false} />
      </div>,
    );
    const canvas = container.querySelector('canvas')!;
    expect([canvas.width, canvas.height, canvas.style.width, canvas.style.height]).toEqual([300, 150, '200px', '100px']);
    expect(rec.ops).toContainEqual(['transform', 1.5, 0, 0, 1.5, 0, 0]);
    runFrame();
    // 199.8 + 0.499 passes 200, the visible width, and comes back at the left edge at once.
    expect(rec.dots()[0][0]).toBe(0);
  });

  it('keeps running with no particles and draws nothing', () => {
    render(<ParticleBackground particleCount={0} />);
    runFrame();
    runFrame();
    expect(rec.dots()).toHaveLength(0);
    expect(rec.lines()).toHaveLength(0);
    expect(rec.ops.filter((o) => o[0] === 'clear')).toHaveLength(2);
    expect(frames.size).toBe(1);
  });

  it('follows the theme colour without rebuilding the particles; a resize rebuilds them', () => {
    render(<ParticleBackground particleCount={3} />);
    runFrame();
    const before = rec.dots();
    const random = vi.spyOn(Math, 'random');
    act(() => setTheme('dark'));
    runFrame();
    expect(random).not.toHaveBeenCalled();
    expect(rec.ops.filter((o) => o[0] === 'color').map((o) => o[1])).toEqual(['#0d9488', '#4fd1c5']);
    const after = rec.dots().slice(3);
    after.forEach(([x], i) => expect(Math.abs(x - before[i][0])).toBeLessThanOrEqual(0.5 + 1e-9));
    act(() => {
      window.dispatchEvent(new Event('resize'));
    });
    expect(random).toHaveBeenCalledTimes(3 * 7);
  });

  it('stops its frames and its resize listener on unmount', () => {
    const view = render(<ParticleBackground />);
    const remove = vi.spyOn(window, 'removeEventListener');
    view.unmount();
    expect(frames.size).toBe(0);
    expect(remove).toHaveBeenCalledWith('resize', expect.any(Function));
  });

  it('draws nothing without a drawing context', () => {
    vi.mocked(HTMLCanvasElement.prototype.getContext).mockReturnValue(null);
    render(<ParticleBackground />);
    expect(frames.size).toBe(0);
  });
});

describe('ParticleBackground drawing in a worker', () => {
  const offscreen = { offscreen: true };
  let workers: { url: string; options: WorkerOptions; messages: [unknown, unknown[] | undefined][]; terminated: boolean }[];

  beforeEach(() => {
    localStorage.setItem('qlmr.theme', 'light');
    workers = [];
    vi.stubGlobal(
      'Worker',
      class {
        record;
        constructor(url: URL, options: WorkerOptions) {
          this.record = { url: String(url), options, messages: [] as [unknown, unknown[] | undefined][], terminated: false };
          workers.push(this.record);
        }
        postMessage(message: unknown, transfer?: unknown[]) {
          this.record.messages.push([message, transfer]);
        }
        terminate() {
          this.record.terminated = true;
        }
      },
    );
    HTMLCanvasElement.prototype.transferControlToOffscreen = () => offscreen as unknown as OffscreenCanvas;
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext');
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(() => ({ width: 200, height: 100 }) as DOMRect);
    vi.stubGlobal('devicePixelRatio', 1.5);
  });
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
    delete (HTMLCanvasElement.prototype as Partial<HTMLCanvasElement>).transferControlToOffscreen;
    localStorage.clear();
  });

  it('hands the canvas over with its size, settings and colour, then sends theme and size changes', () => {
    const view = render(<ParticleBackground particleCount={100} maxSpeed={0.3} connectDistance={100} />);
    expect(workers).toHaveLength(1);
    const [worker] = workers;
    expect(new URL(worker.url).pathname).toMatch(/\/particles\.worker\.ts$/);
    expect(worker.options).toEqual({ type: 'module' });
    expect(worker.messages[0]).toEqual([
      {
        type: 'start',
        canvas: offscreen,
        size: { width: 200, height: 100, ratio: 1.5 },
        count: 100,
        options: { minSize: 1, maxSize: 3, maxSpeed: 0.3, connectParticles: true, connectDistance: 100 },
        color: '#0d9488',
      },
      [offscreen],
    ]);
    expect(HTMLCanvasElement.prototype.getContext).not.toHaveBeenCalled();
    const canvas = view.container.querySelector('canvas')!;
    expect([canvas.style.width, canvas.style.height]).toEqual(['200px', '100px']);

    act(() => setTheme('dark'));
    act(() => {
      window.dispatchEvent(new Event('resize'));
    });
    expect(worker.messages.slice(1).map(([m]) => m)).toContainEqual({ type: 'color', color: '#4fd1c5' });
    expect(worker.messages.at(-1)![0]).toEqual({ type: 'resize', size: { width: 200, height: 100, ratio: 1.5 } });
    view.unmount();
    expect(worker.terminated).toBe(true);
  });

  it('runs the frames there: sized buffer, the colour sent last, a new set per size', async () => {
    const rec = recordingContext();
    const frames: (() => void)[] = [];
    vi.stubGlobal('requestAnimationFrame', (f: () => void) => frames.push(f));
    await import('./particles.worker');
    const send = (data: unknown) => (self.onmessage as (e: MessageEvent) => void)({ data } as MessageEvent);
    const canvas = { width: 0, height: 0, getContext: () => rec.ctx };
    vi.spyOn(Math, 'random').mockReturnValue(0.999);
    send({ type: 'start', canvas, size: { width: 200, height: 100, ratio: 1.5 }, count: 1, options: { ...OPTIONS, connectParticles: false }, color: '#0d9488' });
    expect([canvas.width, canvas.height]).toEqual([300, 150]);
    expect(rec.ops).toContainEqual(['transform', 1.5, 0, 0, 1.5, 0, 0]);
    send({ type: 'color', color: '#4fd1c5' });
    frames.shift()!();
    expect(rec.ops.filter((o) => o[0] === 'color').map((o) => o[1])).toEqual(['#4fd1c5']);
    // 199.8 + 0.499 passes the visible width and comes back at the left edge.
    expect(rec.dots()[0][0]).toBe(0);
    expect(frames).toHaveLength(1);
    send({ type: 'resize', size: { width: 50, height: 40, ratio: 2 } });
    expect([canvas.width, canvas.height]).toEqual([100, 80]);
    frames.shift()!();
    expect(rec.dots()[1][0]).toBeCloseTo(0);
  });
});
