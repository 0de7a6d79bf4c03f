#!/usr/bin/env bash
# Builds and starts Quillamar. Without a display it starts a virtual one (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
# Qt WebEngine refuses its sandbox when run as root.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
if [ -z "${DISPLAY:-}" ]; then
  echo "No display: starting the program under Xvfb" >&2
  exec xvfb-run -a -s "-screen 0 1600x1000x24" env QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}" build/quillamar
fi
exec build/quillamar
