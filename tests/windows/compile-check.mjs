// The Windows compile check: every native source of the program, the Windows platform layer and
// every Windows branch included, compiled for Windows (x86-64) with MinGW-w64 against the Qt
// headers, syntax only, with the macros a Windows build sets. The program is built and run for
// Linux here; this keeps its Windows form compiling. Each source counts as one test.
//
//   node tests/windows/compile-check.mjs [--out FILE.json]
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const outFile = process.argv.includes('--out') ? path.resolve(process.argv[process.argv.indexOf('--out') + 1]) : null;
const compiler = 'x86_64-w64-mingw32-g++-posix';

// What CMakeLists.txt (Windows 10 and later, the wide-character API) and Qt's CMake define on Windows.
const windowsFlags = ['-D_WIN32_WINNT=0x0A00', '-DWINVER=0x0A00', '-DUNICODE', '-D_UNICODE', '-DWIN32', '-DWIN64', '-D_WIN64'];
const qtModules = ['QtCore', 'QtGui', 'QtWidgets', 'QtNetwork', 'QtQuick', 'QtQml', 'QtOpenGL', 'QtWebChannel', 'QtWebEngineCore', 'QtWebEngineWidgets'];
// The libraries' headers, without the rest of the Linux system's include folder.
const libraryHeaders = ['sqlite3.h', 'sodium.h', 'sodium', 'brotli', 'qt6keychain'];

const results = [];
const finish = () => {
  const failed = results.filter((r) => r.status === 'failed');
  for (const r of failed) console.log(`FAIL ${r.name}\n${r.message}`);
  console.log(`windows compile check: ${results.length - failed.length} passed, ${failed.length} failed`);
  if (outFile) {
    writeFileSync(outFile, JSON.stringify({ numPassedTests: results.length - failed.length, numFailedTests: failed.length, testResults: [], results }, null, 2));
  }
  process.exit(failed.length ? 1 : 0);
};

const which = spawnSync('sh', ['-c', `command -v ${compiler}`]);
if (which.status !== 0) {
  results.push({ name: 'compiler', status: 'failed', message: `${compiler} not found (scripts/install-deps.sh installs it)` });
  finish();
}
const qtInclude = spawnSync('pkg-config', ['--variable=includedir', 'Qt6Core'], { encoding: 'utf8' }).stdout.trim() || '/usr/include/x86_64-linux-gnu/qt6';

const work = mkdtempSync(path.join(os.tmpdir(), 'qlmr-windows-check-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));
const staged = path.join(work, 'include');
mkdirSync(staged);
for (const h of libraryHeaders) symlinkSync(path.join('/usr/include', h), path.join(staged, h));

// The generated table in the form a Windows build compiles (no .incbin), from a one-page front end.
const dist = path.join(work, 'dist');
const generated = path.join(work, 'generated');
mkdirSync(dist);
writeFileSync(path.join(dist, 'index.html'), '<!doctype html><html lang="zh-CN"><body><div id="root"></div></body></html>');
const gen = spawnSync(process.execPath, ['scripts/gen-host-data.mjs', '--dist', dist, '--out', generated], { cwd: root, encoding: 'utf8' });
if (gen.status !== 0) {
  results.push({ name: 'generated data', status: 'failed', message: gen.stderr || gen.stdout });
  finish();
}

function sources(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const full = path.join(dir, e.name);
    return e.isDirectory() ? sources(full) : e.name.endsWith('.cpp') ? [full] : [];
  });
}
// As CMakeLists.txt takes them on Windows: every source but the Linux platform layer.
const units = sources(path.join(root, 'src/main'))
  .filter((f) => path.basename(f) !== 'platform_linux.cpp')
  .sort()
  .map((file) => ({ name: path.relative(root, file), file, flags: [] }));
units.push({ name: 'src/main/host/context_generated.cpp (end-to-end variant)', file: path.join(root, 'src/main/host/context_generated.cpp'), flags: ['-DQLMR_RUN_PORTS'] });
units.push({ name: 'generated_data.cpp (array form)', file: path.join(generated, 'generated_data.cpp'), flags: [`-I${generated}`] });

const includes = [`-I${path.join(root, 'src/main')}`, `-I${qtInclude}`, ...qtModules.map((m) => `-I${path.join(qtInclude, m)}`), `-I${staged}`];
// GNU extensions count as errors: MSVC, which builds the program on Windows, has none of them.
const common = ['-std=c++20', '-fsyntax-only', '-pedantic-errors', ...windowsFlags, '-include', path.join(root, 'tests/windows/shim.h'), ...includes];

function compile(unit) {
  return new Promise((resolve) => {
    const child = spawn(compiler, [...common, ...unit.flags, unit.file], { cwd: root });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    child.on('close', (code) => resolve({ name: unit.name, status: code === 0 ? 'passed' : 'failed', message: output.trim() }));
  });
}

const queue = [...units];
const jobs = Math.max(1, Math.min(queue.length, os.availableParallelism?.() ?? os.cpus().length));
await Promise.all(
  Array.from({ length: jobs }, async () => {
    while (queue.length) results.push(await compile(queue.shift()));
  }),
);
results.sort((a, b) => a.name.localeCompare(b.name));
finish();
