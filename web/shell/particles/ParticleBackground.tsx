import { useEffect, useRef } from 'react';
import { LAYER } from '../ui';
import { useTheme } from '../theme';
import { createParticles, drawFrame, type Particle } from './particles';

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
  // Read by every frame, so a theme switch recolours the particles without rebuilding them.
  const colorRef = useRef('');
  colorRef.current = color ?? PARTICLE_COLORS[theme];

  useEffect(() => {
    const canvas = canvasRef.current;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !ctx) return;
    const options = { minSize, maxSize, maxSpeed, connectParticles, connectDistance };
    let particles: Particle[] = [];
    let width = 0;
    let height = 0;

    const setUp = () => {
      const box = (canvas.parentElement ?? canvas).getBoundingClientRect();
      const ratio = window.devicePixelRatio || 1;
      width = box.width;
      height = box.height;
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
      canvas.style.width = `${width}px`;
      canvas.style.height = `${height}px`;
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      particles = createParticles(particleCount, width, height, options);
    };

    let frame = 0;
    const tick = () => {
      drawFrame(ctx, particles, width, height, colorRef.current, options);
      frame = requestAnimationFrame(tick);
    };
    setUp();
    window.addEventListener('resize', setUp);
    frame = requestAnimationFrame(tick);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('resize', setUp);
    };
  }, [particleCount, minSize, maxSize, maxSpeed, connectParticles, connectDistance]);

  return (
    <canvas
      ref={canvasRef}
      className="vk-particles"
      aria-hidden="true"
      // Its own compositing layer: each frame then redraws the canvas alone, not the page behind it.
      style={{ position: 'absolute', inset: 0, zIndex: LAYER.particles, pointerEvents: 'none', willChange: 'transform' }}
    />
  );
}
