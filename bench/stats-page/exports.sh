#!/usr/bin/env bash
# The exports of bench/stats-page: builds the program and prints times, memory and the references.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
cmake -S . -B build >/dev/null
cmake --build build -j3 --target quillamar_e2e
exec node node_modules/vitest/vitest.mjs run --config bench/stats-page/exports.vitest.config.ts
