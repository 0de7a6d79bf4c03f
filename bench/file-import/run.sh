#!/usr/bin/env bash
# bench/file-import: builds what it needs and prints the page and native times and their ratio.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target quillamar_e2e
# The native half speaks to the SQLite library alone.
mkdir -p build/bench
c++ -std=c++20 -O2 -o build/bench/bench_file_import bench/file-import/native.cpp -lsqlite3
exec node node_modules/vitest/vitest.mjs run --config bench/file-import/vitest.config.ts
