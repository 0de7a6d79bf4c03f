// Runs the end-to-end suite against the built program (build/e2e/quillamar), as scripts/test.sh
// does: `npm run test:e2e`, or one file of it (`npm run test:e2e -- tests/e2e/FILE.e2e.test.ts`);
// Vitest's other arguments after it pass through (a reporter). A whole file is the smallest part
// that runs alone: its cases share one running program and build on one another.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';

const ROOT = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
if (!existsSync(path.join(ROOT, 'build/e2e/quillamar'))) {
  console.error('build/e2e/quillamar is missing: build it first (scripts/build.sh, or scripts/test.sh for everything)');
  process.exit(1);
}
// Qt WebEngine refuses its sandbox when run as root.
const env = process.getuid?.() === 0 ? { ...process.env, QTWEBENGINE_DISABLE_SANDBOX: '1' } : process.env;
const run = spawnSync(process.execPath, [path.join(ROOT, 'node_modules/vitest/vitest.mjs'), 'run', '--config', 'tests/e2e/vitest.config.ts', ...process.argv.slice(2)], {
  cwd: ROOT,
  env,
  stdio: 'inherit',
});
process.exit(run.status ?? 1);
