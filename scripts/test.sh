#!/usr/bin/env bash
# Runs every test: the type check (tsc --noEmit), native unit tests (CTest), page unit tests
# (Vitest), the end-to-end suite against the real executable under Xvfb (it also saves the page tour's
# screenshots under build/screenshots), and the Windows compile check (MinGW-w64, syntax only).
# Ends with the line "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh || exit 1

results=build/test-results
rm -rf "$results"
mkdir -p "$results"
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1

step() { echo; echo "==== $*"; }

# Counts as one test; its first error is named in the summary.
step "type check"
node node_modules/typescript/bin/tsc -p tsconfig.json --noEmit --pretty false >"$results/typecheck.log" 2>&1
TSC_STATUS=$? node -e '
  const { readFileSync, writeFileSync } = require("node:fs");
  const dir = process.argv[1];
  const ok = process.env.TSC_STATUS === "0";
  const log = readFileSync(`${dir}/typecheck.log`, "utf8");
  const lines = log.split("\n").filter(Boolean);
  const message = lines.find((l) => l.includes("error TS")) ?? lines[0] ?? `exit status ${process.env.TSC_STATUS}`;
  const results = [{ name: "tsc --noEmit", status: ok ? "passed" : "failed", ...(ok ? {} : { message }) }];
  writeFileSync(`${dir}/typecheck.json`, JSON.stringify({ numPassedTests: ok ? 1 : 0, numFailedTests: ok ? 0 : 1, testResults: [], results }, null, 2));
  console.log(ok ? "type check: passed" : `${log}type check: failed`);
' "$results"

step "build"
if cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && cmake --build build -j"$(nproc)"; then
  step "native unit tests"
  ctest --test-dir build --output-on-failure --output-junit "$PWD/$results/native.xml" -j"$(nproc)" --timeout 120
  step "end-to-end tests"
  node tests/e2e/run.mjs --reporter=default --reporter=json --outputFile.json="$results/e2e.json"
else
  echo "build failed" >"$results/build-failed"
fi

step "Windows compile check"
node tests/windows/compile-check.mjs --out "$results/windows.json"

step "page unit tests"
node node_modules/vitest/vitest.mjs run --reporter=default --reporter=json --outputFile.json="$results/web.json"

node scripts/summarize-tests.mjs "$results"
