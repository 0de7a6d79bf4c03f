#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building, running and testing Quillamar:
# the Debian packages (apt-get, as root or through sudo) and the npm packages (npm ci).
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # build
  cmake g++ make pkg-config
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qtkeychain-qt6-dev
  libsqlite3-dev libsodium-dev libbrotli-dev libgtest-dev libgmock-dev libgl-dev
  # the Windows compile check
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  # running under a headless display and testing
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools minisign trayer xdotool sqlite3
  # another program's hold on a database's read locks (record locks, which node cannot take)
  python3
  # the demo's screenshots of its virtual display (xwd), and its test's look at who the display admits (xdpyinfo)
  x11-apps x11-utils
  fonts-noto-cjk fonts-noto-color-emoji
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! command -v node >/dev/null; then
  echo "Node.js 20.19 or newer is required (node not found)" >&2
  exit 1
fi
node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)' || {
  echo "Node.js 20.19 or newer is required (found $(node --version))" >&2
  exit 1
}

# npm ci only when the lock file changed since the last install. Native modules (better-sqlite3)
# build against the machine's Node headers where it has them for this node, instead of downloading
# them.
stamp=node_modules/.qlmr-lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  headers=/usr/include/node/node_version.h
  if [ -z "${npm_config_nodedir:-}" ] && [ -f "$headers" ] &&
    [ "v$(sed -n 's/^#define NODE_\(MAJOR\|MINOR\|PATCH\)_VERSION \([0-9]*\)$/\2/p' "$headers" | paste -sd.)" = "$(node --version)" ]; then
    export npm_config_nodedir=/usr
  fi
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi
