import { defineConfig } from 'vitest/config';

// bench/sql-insert: run by bench/sql-insert/run.sh, never by the test command.
export default defineConfig({
  test: {
    root: '.',
    include: ['bench/sql-insert/sql-insert.run.ts'],
    environment: 'node',
    testTimeout: 30 * 60_000,
    hookTimeout: 120_000,
    pool: 'forks',
  },
});
