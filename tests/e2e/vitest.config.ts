import { defineConfig } from 'vitest/config';

// The end-to-end suite: the real executable under Xvfb, one program at a time, its local servers on
// ports chosen once per run.
export default defineConfig({
  test: {
    root: '.',
    include: ['tests/e2e/**/*.e2e.test.ts'],
    globalSetup: ['tests/e2e/lib/global-setup.ts'],
    setupFiles: ['tests/e2e/lib/setup.ts'],
    environment: 'node',
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
    maxWorkers: 1,
    pool: 'forks',
  },
});
