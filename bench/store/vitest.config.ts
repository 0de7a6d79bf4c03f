import { defineConfig } from 'vitest/config';

// bench/store: run by bench/store/run.sh, never by the test command.
export default defineConfig({
  test: {
    root: '.',
    include: ['bench/store/store.run.ts'],
    environment: 'node',
    testTimeout: 3_600_000,
    hookTimeout: 120_000,
    pool: 'forks',
  },
});
