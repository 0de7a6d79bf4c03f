// The program's memory holds the operator tokens in clear, so the release build writes no core
// dump, and neither do the web engine's processes it starts; the end-to-end build keeps them.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Display, E2E_EXE, ROOT, launch, waitFor } from './lib/harness';
import { processTree } from './lib/processes';

/** The soft and hard "Max core file size" of a process. */
function coreLimit(pid: number | 'self'): [string, string] {
  const line = readFileSync(`/proc/${pid}/limits`, 'utf8')
    .split('\n')
    .find((l) => l.startsWith('Max core file size'));
  const [soft, hard] = line!.slice('Max core file size'.length).trim().split(/\s+/);
  return [soft, hard];
}

function comm(pid: number): string {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

let display: Display;
let runner: [string, string];

beforeAll(async () => {
  // The programs start with what this process allows them, as high as it may go: without their own
  // limit they would write core dumps.
  const hard = coreLimit('self')[1];
  spawnSync('prlimit', ['--pid', String(process.pid), `--core=${process.getuid?.() === 0 ? 'unlimited:unlimited' : `${hard}:${hard}`}`]);
  runner = coreLimit('self');
  display = await Display.start();
});

afterAll(async () => {
  await display?.stop();
});

describe('core dumps', () => {
  it('are off in the release build and in every process it starts, and kept in the end-to-end build', async () => {
    expect(runner, 'this test process may let its children write core dumps').not.toEqual(['0', '0']);
    for (const [build, exe, expected] of [
      ['release', path.join(ROOT, 'build/quillamar'), ['0', '0']],
      ['end-to-end', E2E_EXE, runner],
    ] as const) {
      const app = await launch(display, { exe });
      try {
        // The program itself, and the web engine's processes below it.
        const tree = await waitFor(`the ${build} build's web engine processes`, () => {
          const all = processTree(app.proc.pid!);
          const program = all.find((pid) => comm(pid) === 'quillamar');
          const engine = all.filter((pid) => comm(pid) === 'QtWebEngineProc');
          return program && engine.length > 0 ? { program, engine } : undefined;
        });
        expect(coreLimit(tree.program), build).toEqual(expected);
        for (const pid of tree.engine) expect(coreLimit(pid), `${build}: ${comm(pid)} ${pid}`).toEqual(expected);
      } finally {
        await app.stop();
      }
    }
  });
});
