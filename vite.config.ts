import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { readdirSync } from 'node:fs';
import path from 'node:path';
import type { Plugin } from 'vite';

// The operator and cloud endpoints are a build input: the test build swaps in a file that points at
// the local fake servers. Its servers' ports are chosen per run: that build's pages take the
// endpoints the host hands them at start (web/host/runEndpoints.ts), the release build's pages the
// file as built.
const endpointsFile = path.resolve(process.env.QLMR_ENDPOINTS ?? 'config/endpoints.json');
const runPorts = process.env.QLMR_RUN_PORTS === '1';
const outDir = path.resolve(process.env.QLMR_WEB_OUT ?? 'build/web-dist');

// The image files the program carries, for pages that must not ask for files it does not have.
function embeddedImages(publicDir: string): Plugin {
  const id = 'virtual:embedded-images';
  const image = /\.(png|jpe?g|webp|gif|svg|avif)$/i;
  const list = (dir: string, prefix: string): string[] =>
    readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
      entry.isDirectory() ? list(path.join(dir, entry.name), `${prefix}/${entry.name}`) : image.test(entry.name) ? [`${prefix}/${entry.name}`] : [],
    );
  return {
    name: 'embedded-images',
    resolveId: (source) => (source === id ? '\0' + id : null),
    load: (resolved) => (resolved === '\0' + id ? `export default ${JSON.stringify(list(publicDir, '').sort())};` : null),
  };
}

export default defineConfig({
  root: 'web',
  base: '/',
  publicDir: 'public',
  plugins: [react(), embeddedImages(path.resolve('web/public'))],
  resolve: {
    alias: {
      '@config/endpoints': runPorts ? path.resolve('web/host/runEndpoints.ts') : endpointsFile,
      '@config/built-endpoints': endpointsFile,
    },
  },
  // The statistics worker is started as a module worker.
  worker: { format: 'es' },
  build: {
    outDir,
    emptyOutDir: true,
    assetsDir: 'assets',
    // Images are served from the executable's table like every other file; inlining them would
    // only hide them from it.
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
    // The web view is Chromium 102: the minifier must not write media queries in range syntax.
    cssTarget: 'chrome102',
  },
  test: {
    root: '.',
    include: ['web/**/*.test.{ts,tsx}', 'tests/e2e/**/*.unit.test.{ts,mjs}'],
    environment: 'jsdom',
    restoreMocks: true,
    // Component tests render whole pages in jsdom; on a small or busy machine one can take longer
    // than the default 5 s without anything being wrong.
    testTimeout: 20_000,
  },
});
