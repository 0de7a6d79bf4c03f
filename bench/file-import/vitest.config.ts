import { defineConfig } from 'vitest/config';

// bench/file-import: run by bench/file-import/run.sh, never by the test command.
export default defineConfig({
  test: {
    root: '.',
    include: ['bench/file-import/file-import.run.ts'],
    environment: 'node',
    testTimeout: 3_600_000,
    hookTimeout: 120_000,
    pool: 'forks',
  },
});
