// The particle background drawn off the page's main thread, on the canvas the page hands over:
// the page's script thread stays free for input and for the host's answers.
import { ParticleAnimation, type AnimationContext, type CanvasSize, type ParticleOptions } from './particles';

export type ParticleMessage =
  | { type: 'start'; canvas: OffscreenCanvas; size: CanvasSize; count: number; options: ParticleOptions; color: string }
  | { type: 'resize'; size: CanvasSize }
  | { type: 'color'; color: string };

interface WorkerScope {
  onmessage: ((e: MessageEvent<ParticleMessage>) => void) | null;
  requestAnimationFrame?: (frame: () => void) => number;
  cancelAnimationFrame?: (id: number) => void;
}

const scope = self as unknown as WorkerScope;
// A worker that draws on a canvas of the page has the display's frame clock.
const clock = scope.requestAnimationFrame
  ? { request: (f: () => void) => scope.requestAnimationFrame!(f), cancel: (id: number) => scope.cancelAnimationFrame!(id) }
  : { request: (f: () => void) => setTimeout(f, 1000 / 60) as unknown as number, cancel: (id: number) => clearTimeout(id) };

let animation: ParticleAnimation | null = null;

scope.onmessage = ({ data }) => {
  if (data.type === 'start') {
    const ctx = data.canvas.getContext('2d') as AnimationContext | null;
    if (!ctx) return;
    animation = new ParticleAnimation(data.canvas, ctx, data.count, data.options, data.color, clock);
    animation.resize(data.size);
    animation.start();
  } else if (data.type === 'resize') {
    animation?.resize(data.size);
  } else {
    animation?.setColor(data.color);
  }
};
