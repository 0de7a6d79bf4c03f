// Builds the statistics benchmark into plain JavaScript with the project's bundler and runs it with
// plain Node (garbage collection exposed, so each timed run starts from a collected heap).
// Usage, from anywhere: node bench/stats/run.mjs
import { spawnSync } from 'node:child_process';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
process.chdir(root);
// Inside the checkout, so that the bundle's external imports (react, ...) resolve from node_modules.
await mkdir(path.join(root, 'node_modules/.cache'), { recursive: true });
const outDir = await mkdtemp(path.join(root, 'node_modules/.cache/qlmr-bench-stats-'));
try {
  await build({
    configFile: false,
    root,
    logLevel: 'warn',
    build: {
      ssr: 'bench/stats/bench.ts',
      outDir,
      emptyOutDir: true,
      minify: false,
      target: 'node20',
      rollupOptions: { output: { entryFileNames: 'bench.mjs' } },
    },
  });
  const run = spawnSync(process.execPath, ['--expose-gc', path.join(outDir, 'bench.mjs')], { stdio: 'inherit' });
  process.exitCode = run.status ?? 1;
} finally {
  await rm(outDir, { recursive: true, force: true });
}
