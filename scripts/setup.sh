#!/usr/bin/env bash
# Installs every Debian package the build, the demo and the tests need.
# Fast when everything is already there: apt runs only for what is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libboost1.81-dev nlohmann-json3-dev libfmt-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  nodejs npm chromium
  xvfb xdotool x11-utils imagemagick fonts-noto-cjk
  dbus dbus-x11 trayer strace
  iproute2 util-linux procps time jq python3
  dpkg-dev lintian desktop-file-utils
  at-spi2-core python3-pyatspi libglib2.0-bin
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev googletest wine64
  nsis osslsigncode diffoscope-minimal
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The machine image may bring its own Node.js; Debian's is only needed when there is none.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do
    case "$p" in nodejs|npm) ;; *) filtered+=("$p") ;; esac
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
