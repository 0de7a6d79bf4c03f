import { defineConfig } from 'vitest/config';

// The exports of bench/stats-page: run by bench/stats-page/exports.sh, never by the test command.
export default defineConfig({
  test: {
    root: '.',
    include: ['bench/stats-page/exports.run.ts'],
    environment: 'node',
    testTimeout: 60 * 60_000,
    hookTimeout: 600_000,
    pool: 'forks',
  },
});
