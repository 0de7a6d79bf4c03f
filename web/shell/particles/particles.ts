// The drifting particles behind the main layout: creation and one animation frame, on a plain
// drawing context so the rules can be checked without a canvas.

export interface Particle {
  x: number;
  y: number;
  size: number;
  speedX: number;
  speedY: number;
  opacity: number;
  opacitySpeed: number;
}

export interface ParticleOptions {
  minSize: number;
  maxSize: number;
  maxSpeed: number;
  connectParticles: boolean;
  connectDistance: number;
}

/** The part of a 2D drawing context a frame uses. */
export type FrameContext = Pick<
  CanvasRenderingContext2D,
  'clearRect' | 'beginPath' | 'moveTo' | 'lineTo' | 'stroke' | 'arc' | 'fill' | 'strokeStyle' | 'fillStyle' | 'lineWidth' | 'globalAlpha'
>;

export function createParticles(count: number, width: number, height: number, o: ParticleOptions, random: () => number = Math.random): Particle[] {
  const list: Particle[] = [];
  for (let i = 0; i < count; i++) {
    list.push({
      x: random() * width,
      y: random() * height,
      size: o.minSize + random() * (o.maxSize - o.minSize),
      speedX: (random() - 0.5) * o.maxSpeed * 2,
      speedY: (random() - 0.5) * o.maxSpeed * 2,
      opacity: 0.1 + random() * 0.6,
      opacitySpeed: (random() - 0.5) * 0.01,
    });
  }
  return list;
}

/**
 * Draws one frame and moves every particle one step. Width and height are in CSS pixels (the
 * context is scaled by the device pixel ratio), so particles wrap at the visible edges.
 */
export function drawFrame(ctx: FrameContext, particles: Particle[], width: number, height: number, color: string, o: ParticleOptions): void {
  ctx.clearRect(0, 0, width, height);
  ctx.strokeStyle = color;
  ctx.fillStyle = color;
  // Lines first, between the positions before this frame's move.
  if (o.connectParticles) {
    ctx.lineWidth = 0.5;
    for (let i = 0; i < particles.length; i++) {
      const a = particles[i];
      for (let j = i + 1; j < particles.length; j++) {
        const b = particles[j];
        const d = Math.hypot(a.x - b.x, a.y - b.y);
        if (d >= o.connectDistance) continue;
        ctx.globalAlpha = (1 - d / o.connectDistance) * 0.15;
        ctx.beginPath();
        ctx.moveTo(a.x, a.y);
        ctx.lineTo(b.x, b.y);
        ctx.stroke();
      }
    }
  }
  for (const p of particles) {
    p.x += p.speedX;
    p.y += p.speedY;
    p.opacity += p.opacitySpeed;
    if (p.x < 0) p.x = width;
    else if (p.x > width) p.x = 0;
    if (p.y < 0) p.y = height;
    else if (p.y > height) p.y = 0;
    if (p.opacity <= 0.1 || p.opacity >= 0.7) p.opacitySpeed = -p.opacitySpeed;
    ctx.globalAlpha = p.opacity;
    ctx.beginPath();
    ctx.arc(p.x, p.y, p.size, 0, Math.PI * 2);
    ctx.fill();
  }
  ctx.globalAlpha = 1;
}

/** A drawing context the animation can also scale by the pixel ratio. */
export type AnimationContext = FrameContext & Pick<CanvasRenderingContext2D, 'setTransform'>;

/** The display's frame clock where the animation runs: the window's, or a worker's. */
export interface FrameClock {
  request(frame: () => void): number;
  cancel(id: number): void;
}

/** Size in CSS pixels and the device pixel ratio. */
export interface CanvasSize {
  width: number;
  height: number;
  ratio: number;
}

/**
 * The running background on one canvas: a new random set per size, one frame per display refresh
 * (requested again at the end of every frame), the colour read by every frame.
 */
export class ParticleAnimation {
  private particles: Particle[] = [];
  private width = 0;
  private height = 0;
  private frame = 0;

  constructor(
    private readonly buffer: { width: number; height: number },
    private readonly ctx: AnimationContext,
    private readonly count: number,
    private readonly options: ParticleOptions,
    private color: string,
    private readonly clock: FrameClock,
  ) {}

  /** Makes the pixel buffer width × ratio by height × ratio, one drawing unit per CSS pixel, and a new set. */
  resize({ width, height, ratio }: CanvasSize): void {
    this.width = width;
    this.height = height;
    this.buffer.width = Math.round(width * ratio);
    this.buffer.height = Math.round(height * ratio);
    this.ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    this.particles = createParticles(this.count, width, height, this.options);
  }

  setColor(color: string): void {
    this.color = color;
  }

  start(): void {
    const tick = () => {
      drawFrame(this.ctx, this.particles, this.width, this.height, this.color, this.options);
      this.frame = this.clock.request(tick);
    };
    this.frame = this.clock.request(tick);
  }

  stop(): void {
    this.clock.cancel(this.frame);
  }
}
