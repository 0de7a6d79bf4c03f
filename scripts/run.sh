#!/usr/bin/env bash
# Builds and starts Quillamar. A build given no real endpoints file (-DQLMR_ENDPOINTS) cannot reach
# the operator's service, so then this starts the demo instead: the end-to-end build against a local
# demo operator (scripts/demo.mjs; its one option, --debug-port, opens a remote-debugging port that
# any local user can drive the program through). Without a display the program runs on a virtual
# one (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
# Qt WebEngine refuses its sandbox when run as root.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1

endpoints=$(sed -n 's/^QLMR_ENDPOINTS:[A-Z]*=//p' build/CMakeCache.txt)
if [ "$(realpath -m "$endpoints")" = "$(realpath config/endpoints.json)" ]; then
  exec node scripts/demo.mjs "$@"
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: the program runs on a virtual one (Xvfb), where nobody can see it. To reach its" >&2
  echo "windows, start this with QTWEBENGINE_REMOTE_DEBUGGING=PORT and open http://127.0.0.1:PORT in a" >&2
  echo "Chromium-based browser; while that port is open, any local user can control the program" >&2
  echo "through it (read its tokens, write files as you)." >&2
  exec xvfb-run -a -s "-screen 0 1600x1000x24" env QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}" build/quillamar
fi
exec build/quillamar
