import { useEffect, useRef } from 'react';
import { LAYER } from '../ui';
import { useTheme } from '../theme';
import { ParticleAnimation, type CanvasSize, type ParticleOptions } from './particles';
import type { ParticleMessage } from './particles.worker';

export interface ParticleBackgroundProps {
  particleCount?: number;
  /** Fill and line colour; by default the theme's. */
  color?: string;
  minSize?: number;
  maxSize?: number;
  maxSpeed?: number;
  connectParticles?: boolean;
  connectDistance?: number;
}

export const PARTICLE_COLORS = { dark: '#4fd1c5', light: '#0d9488' } as const;

interface Running {
  resize(size: CanvasSize): void;
  setColor(color: string): void;
  stop(): void;
}

/**
 * Where the web view can hand a canvas to a worker, the frames are drawn there, so that drawing
 * them never holds up the page's own script; elsewhere they are drawn here.
 */
function animate(canvas: HTMLCanvasElement, count: number, options: ParticleOptions, color: string, size: CanvasSize): Running | null {
  if (typeof Worker !== 'undefined' && typeof canvas.transferControlToOffscreen === 'function') {
    const offscreen = canvas.transferControlToOffscreen();
    const worker = new Worker(new URL('./particles.worker.ts', import.meta.url), { type: 'module' });
    const post = (message: ParticleMessage, transfer: Transferable[] = []) => worker.postMessage(message, transfer);
    post({ type: 'start', canvas: offscreen, size, count, options, color }, [offscreen]);
    return {
      resize: (next) => post({ type: 'resize', size: next }),
      setColor: (next) => post({ type: 'color', color: next }),
      stop: () => worker.terminate(),
    };
  }
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  const animation = new ParticleAnimation(canvas, ctx, count, options, color, {
    request: (frame) => requestAnimationFrame(frame),
    cancel: (id) => cancelAnimationFrame(id),
  });
  animation.resize(size);
  animation.start();
  return animation;
}

/**
 * A canvas of drifting, connected particles covering its container. It animates whatever the
 * reduced-motion preference says; a resize starts a new random set.
 */
export function ParticleBackground({
  particleCount = 80,
  color,
  minSize = 1,
  maxSize = 3,
  maxSpeed = 0.5,
  connectParticles = true,
  connectDistance = 120,
}: ParticleBackgroundProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const theme = useTheme();
  const shown = color ?? PARTICLE_COLORS[theme];
  // Read when the animation starts; later changes recolour it without rebuilding the particles.
  const colorRef = useRef(shown);
  colorRef.current = shown;
  const running = useRef<Running | null>(null);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const options = { minSize, maxSize, maxSpeed, connectParticles, connectDistance };
    const measure = (): CanvasSize => {
      const box = (canvas.parentElement ?? canvas).getBoundingClientRect();
      canvas.style.width = `${box.width}px`;
      canvas.style.height = `${box.height}px`;
      return { width: box.width, height: box.height, ratio: window.devicePixelRatio || 1 };
    };
    const animation = animate(canvas, particleCount, options, colorRef.current, measure());
    if (!animation) return;
    running.current = animation;
    const onResize = () => animation.resize(measure());
    window.addEventListener('resize', onResize);
    return () => {
      animation.stop();
      running.current = null;
      window.removeEventListener('resize', onResize);
    };
  }, [particleCount, minSize, maxSize, maxSpeed, connectParticles, connectDistance]);

  useEffect(() => {
    running.current?.setColor(shown);
  }, [shown]);

  return (
    <canvas
      // A canvas handed to a worker stays with it: other settings take a new one.
      key={[particleCount, minSize, maxSize, maxSpeed, connectParticles, connectDistance].join()}
      ref={canvasRef}
      className="vk-particles"
      aria-hidden="true"
      // Its own compositing layer: each frame then redraws the canvas alone, not the page behind it.
      style={{ position: 'absolute', inset: 0, zIndex: LAYER.particles, pointerEvents: 'none', willChange: 'transform' }}
    />
  );
}
