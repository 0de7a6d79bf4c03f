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

# Runs a step under a time bound far above what it takes on a small machine, so that a hang (a
# test that never yields, a program that never ends) fails the run by name instead of holding it
# for ever. The whole process group goes; programs the end-to-end suite started in groups of their
# own are ended by the leftovers sweep below.
bounded() {
  local name=$1 minutes=$2
  shift 2
  timeout --kill-after=30s "${minutes}m" "$@"
  local status=$?
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "$minutes" >"$results/timeout-$name"
    echo "$name: stopped after its bound of $minutes minutes" >&2
  fi
  return "$status"
}

# Ends what a stopped end-to-end run left running: programs started from its temporary folders.
sweep_e2e() {
  local tmp=${TMPDIR:-/tmp}
  for pid in $(pgrep -f 'quillamar' || true); do
    case "$(readlink "/proc/$pid/cwd" 2>/dev/null)" in
      "$tmp"/qlmr-e2e-*) kill -KILL -- "-$pid" "$pid" 2>/dev/null ;;
    esac
  done
}

# Counts as one test; its first error is named in the summary.
step "type check"
bounded typecheck 15 node node_modules/typescript/bin/tsc -p tsconfig.json --noEmit --pretty false >"$results/typecheck.log" 2>&1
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
if bounded configure 10 cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && bounded build 40 cmake --build build -j"$(nproc)"; then
  step "native unit tests"
  bounded native 20 ctest --test-dir build --output-on-failure --output-junit "$PWD/$results/native.xml" -j"$(nproc)" --timeout 120
  step "end-to-end tests"
  bounded e2e 45 node tests/e2e/run.mjs --reporter=default --reporter=json --outputFile.json="$results/e2e.json"
  [ ! -f "$results/timeout-e2e" ] || sweep_e2e
else
  echo "build failed" >"$results/build-failed"
fi

step "Windows compile check"
bounded windows 20 node tests/windows/compile-check.mjs --out "$results/windows.json"

step "page unit tests"
bounded web 20 node node_modules/vitest/vitest.mjs run --reporter=default --reporter=json --outputFile.json="$results/web.json"

node scripts/summarize-tests.mjs "$results"
