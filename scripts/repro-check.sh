#!/usr/bin/env bash
# bash scripts/repro-check.sh [--short] [--keep]
#
# Builds the packages of the checked-out commit twice and compares them byte for byte: the .deb
# and the .tar.gz (make package), ac-client.exe and ac-client-setup.exe (make windows, the
# installer and what it holds). Each build is a fresh clone of the commit (uncommitted changes are
# no part of it), the two in folders of different names and depths, with different time zones,
# the page's packages copied from frontend/node_modules (npm ci from the lock file). The packages'
# time is the commit's, as the build takes it (cmake/source-date-epoch.cmake).
#
# By default (`make repro`) the second build starts when the first is done, and diffoscope shows
# each difference. --short (`make test`): the second starts 3 s after the first and they run side
# by side, each with half the cores; a difference is reported by its sha256 and cmp.
# JOBS sets the cores to use (all by default). --keep leaves the two folders (their paths are
# printed) for a look at what differs.
set -euo pipefail
cd "$(dirname "$0")/.."
short=0 keep=0
for a in "$@"; do
  case "$a" in
    --short) short=1 ;;
    --keep) keep=1 ;;
    *) echo "usage: $0 [--short] [--keep]" >&2; exit 2 ;;
  esac
done
[ -d frontend/node_modules ] || { echo "frontend/node_modules is missing: make deps" >&2; exit 2; }
unset SOURCE_DATE_EPOCH
commit=$(git rev-parse HEAD)
cores=${JOBS:-$(nproc)}
jobs=$(( short ? (cores + 1) / 2 : cores ))
work=$(mktemp -d /tmp/ac-repro.XXXXXX)
[ "$keep" = 1 ] || trap 'rm -rf "$work"' EXIT
first=$work/a
second=$work/second-build/with/a/longer/path
artefacts=(ac-client.deb ac-client.tar.gz ac-client.exe ac-client-setup.exe)

build() {  # folder, time zone
  local dir=$1 src=$1/ac-client start=$SECONDS
  mkdir -p "$src" "$dir/out"
  git clone --quiet --shared --no-checkout "$PWD" "$src"
  git -C "$src" checkout --quiet --detach "$commit"
  cp -a frontend/node_modules "$src/frontend/"
  touch "$src/frontend/node_modules/.package-lock.json"  # newer than the lock file: no npm ci
  (
    cd "$src"
    export TZ=$2
    make package JOBS="$jobs"
    make windows WINDOWS_TARGETS=installer JOBS="$jobs"
  ) >"$dir/build.log" 2>&1 || { tail -40 "$dir/build.log"; echo "the build in $dir failed" >&2; return 1; }
  cp "$src"/build/packages/*.deb "$dir/out/ac-client.deb"
  cp "$src"/build/packages/*.tar.gz "$dir/out/ac-client.tar.gz"
  cp "$src"/build-windows/ac-client.exe "$src"/build-windows/ac-client-setup.exe "$dir/out/"
  echo "built ${commit:0:12} in $dir in $((SECONDS - start)) s"
}

start=$SECONDS
if [ "$short" = 1 ]; then
  build "$first" UTC & a=$!
  sleep 3
  build "$second" Asia/Shanghai & b=$!
  rc=0
  wait "$a" || rc=1
  wait "$b" || rc=1
  [ "$rc" = 0 ]
else
  build "$first" UTC
  build "$second" Asia/Shanghai
fi

differ=0
printf '%-22s %-64s %s\n' artefact "sha256 (first build)" "second build"
for f in "${artefacts[@]}"; do
  h1=$(sha256sum <"$first/out/$f" | cut -d' ' -f1)
  h2=$(sha256sum <"$second/out/$f" | cut -d' ' -f1)
  if [ "$h1" = "$h2" ]; then
    printf '%-22s %s same\n' "$f" "$h1"
  else
    printf '%-22s %s %s\n' "$f" "$h1" "$h2"
    differ=1
    if [ "$short" = 0 ] && command -v diffoscope >/dev/null; then
      diffoscope --text - "$first/out/$f" "$second/out/$f" | head -200 || true
    else
      cmp "$first/out/$f" "$second/out/$f" || true
    fi
  fi
done
echo "repro check: $((SECONDS - start)) s (commit $commit of $(git log -1 --format=%cI "$commit"))"
[ "$keep" = 1 ] && echo "kept: $first $second"
[ "$differ" = 0 ] || { echo "FAIL: two builds of ${commit:0:12} differ"; exit 1; }
echo "PASS: two builds of ${commit:0:12} are byte-identical"
