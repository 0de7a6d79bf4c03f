// Adds up the results of the test runners and prints "N passed, N failed". Exit status 1 when
// anything failed or a runner left no results.
import { readFileSync, readdirSync, existsSync } from 'node:fs';
import path from 'node:path';

const dir = process.argv[2];
let passed = 0;
let failed = 0;
const notes = [];

// A step stopped at its time bound counts as one failure, by name; what it left unwritten is not
// counted again.
const timedOut = new Set();
for (const entry of readdirSync(dir)) {
  const step = entry.match(/^timeout-(.+)$/)?.[1];
  if (!step) continue;
  timedOut.add(step);
  failed += 1;
  notes.push(`${step} did not end within its bound of ${readFileSync(path.join(dir, entry), 'utf8').trim()} minutes and was stopped`);
}

const buildTimedOut = timedOut.has('configure') || timedOut.has('build');
if (existsSync(path.join(dir, 'build-failed')) && !buildTimedOut) {
  failed += 1;
  notes.push('the build failed');
}

const junit = path.join(dir, 'native.xml');
if (timedOut.has('native')) {
  // counted above
} else if (existsSync(junit)) {
  const xml = readFileSync(junit, 'utf8');
  const m = xml.match(/<testsuite[^>]*\btests="(\d+)"[^>]*/);
  const f = xml.match(/<testsuite[^>]*\bfailures="(\d+)"/);
  const total = m ? Number(m[1]) : 0;
  const fails = f ? Number(f[1]) : 0;
  passed += total - fails;
  failed += fails;
  // CTest writes each case's status into its opening tag.
  for (const [tag] of xml.matchAll(/<testcase\b[^>]*>/g)) {
    if (/\bstatus="fail"/.test(tag)) notes.push(`failed: native ${tag.match(/\bname="([^"]*)"/)?.[1]}`);
  }
} else if (!existsSync(path.join(dir, 'build-failed'))) {
  failed += 1;
  notes.push('native tests left no results');
}

for (const name of ['typecheck', 'e2e', 'web', 'windows']) {
  const file = path.join(dir, `${name}.json`);
  if (timedOut.has(name)) continue;
  if (!existsSync(file)) {
    // Only the end-to-end suite needs the build.
    if (name !== 'e2e' || !existsSync(path.join(dir, 'build-failed'))) {
      failed += 1;
      notes.push(`${name} tests left no results`);
    }
    continue;
  }
  const r = JSON.parse(readFileSync(file, 'utf8'));
  passed += r.numPassedTests;
  failed += r.numFailedTests;
  for (const s of r.testResults ?? []) {
    const file = path.relative(process.cwd(), s.name);
    const failedCases = (s.assertionResults ?? []).filter((t) => t.status === 'failed');
    for (const t of failedCases) {
      const why = (t.failureMessages?.[0] ?? '').split('\n')[0].slice(0, 300);
      notes.push(`failed: ${file} > ${t.fullName ?? t.title}: ${why}`);
    }
    // A suite that failed outside its cases (it did not load, or a hook failed and its cases were
    // skipped) counts once.
    if (s.status === 'failed' && failedCases.length === 0) {
      failed += 1;
      notes.push(`${file} failed outside its cases: ${(s.message ?? '').split('\n')[0]}`);
    }
  }
  for (const c of r.results ?? []) {
    if (c.status === 'failed') notes.push(`failed: ${name} ${c.name}: ${(c.message ?? '').split('\n')[0].slice(0, 300)}`);
  }
}

for (const n of notes) console.log(`note: ${n}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 ? 1 : 0);
