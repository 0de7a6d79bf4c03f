#!/usr/bin/env bash
# bench/stats-page: builds what it needs and prints each figure with its reference and verdict.
# QLMR_BENCH_SIZES (default 10000,25000,100000) and QLMR_BENCH_ROUNDS (default 5) narrow a run.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target quillamar_release bench_bare_webview bench_stats_read
exec node node_modules/vitest/vitest.mjs run --config bench/stats-page/vitest.config.ts
