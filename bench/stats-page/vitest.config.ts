import { defineConfig } from 'vitest/config';

// bench/stats-page: run by bench/stats-page/run.sh, never by the test command.
export default defineConfig({
  test: {
    root: '.',
    include: [process.env.QLMR_BENCH_FILE ?? 'bench/stats-page/stats-page.run.ts'],
    environment: 'node',
    testTimeout: 60 * 60_000,
    hookTimeout: 300_000,
    pool: 'forks',
  },
});
