#!/usr/bin/env bash
# bench/store: builds the end-to-end program and prints the store step's times of an import.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target quillamar_e2e
exec node node_modules/vitest/vitest.mjs run --config bench/store/vitest.config.ts
