#!/usr/bin/env bash
# Runs every test: native unit tests (CTest), page unit tests (Vitest), the end-to-end suite
# against the real executable under Xvfb, and the Windows compile check (MinGW-w64, syntax only).
# Ends with the line "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh || exit 1

results=build/test-results
rm -rf "$results"
mkdir -p "$results"
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1

step() { echo; echo "==== $*"; }

step "build"
if cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && cmake --build build -j"$(nproc)"; then
  step "native unit tests"
  ctest --test-dir build --output-on-failure --output-junit "$PWD/$results/native.xml" -j"$(nproc)" --timeout 120
  step "end-to-end tests"
  node node_modules/vitest/vitest.mjs run --config tests/e2e/vitest.config.ts \
    --reporter=default --reporter=json --outputFile.json="$results/e2e.json"
else
  echo "build failed" >"$results/build-failed"
fi

step "Windows compile check"
node tests/windows/compile-check.mjs --out "$results/windows.json"

step "page unit tests"
node node_modules/vitest/vitest.mjs run --reporter=default --reporter=json --outputFile.json="$results/web.json"

node scripts/summarize-tests.mjs "$results"
