#!/usr/bin/env bash
# bench/sql-insert: builds what it needs and prints the page and native times and their ratio.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target quillamar_e2e bench_sql_insert
exec node node_modules/vitest/vitest.mjs run --config bench/sql-insert/vitest.config.ts
