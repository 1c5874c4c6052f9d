#!/usr/bin/env bash
# bash tests/package/deb_test.sh <build-dir> <central-sim>
#
# Builds the .deb from the build tree, unpacks it into a temporary root (never installs it) and
# checks what a café PC would get: the files and their modes, the control data, the desktop
# entries, lintian, and a real run of the unpacked client inside the isolated end-to-end harness,
# with the unpacked folder mounted at /opt/ac-client there and started through its /usr/bin link:
# it registers with central-sim and writes config.json into the state folder /var/lib/ac-client.
set -uo pipefail
BUILD=$(realpath "$1")
SIM=$(realpath "$2")
SRC=$(realpath "$(dirname "$0")/../..")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { # description, command...
  local what=$1; shift
  if "$@" >/tmp/deb-check.$$ 2>&1; then echo "ok: $what"; else fail "$what"; cat /tmp/deb-check.$$; fi
  rm -f /tmp/deb-check.$$
}

work=$BUILD/package-test
rm -rf "$work" && mkdir -p "$work/out" "$work/root"

echo "--- building the .deb"
if ! cpack -G "DEB;TGZ" --config "$BUILD/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "cpack failed"
  exit 1
fi
deb=$(ls "$work"/out/*.deb)
dpkg -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
root=$work/root
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
about=$(sed -n 's/^AC_ABOUT_URL:STRING=//p' "$BUILD/CMakeCache.txt")

echo "--- files"
check "the client in /opt/ac-client, executable" test -x "$root/opt/ac-client/ac-client"
check "the client is stripped (no symbols, no debug info)" \
  bash -c "! readelf -S '$root/opt/ac-client/ac-client' | grep -qE '\.symtab|\.debug_info'"
check "no config.json shipped (an upgrade must not replace the stored one)" \
  test ! -e "$root/opt/ac-client/config.json"
check "/usr/bin/ac-client links to the real executable" \
  test "$(readlink "$root/usr/bin/ac-client")" = /opt/ac-client/ac-client
check "the binary opens the configured About address ($about)" \
  grep -qaF "$about" "$root/opt/ac-client/ac-client"
check "desktop entry" test -f "$root/usr/share/applications/ac-client.desktop"
check "autostart entry" test -f "$root/etc/xdg/autostart/ac-client.desktop"
for n in 16 32 48 256; do
  check "icon ${n}x${n}" bash -c \
    "file '$root/usr/share/icons/hicolor/${n}x${n}/apps/ac-client.png' | grep -q 'PNG image data, $n x $n'"
done
check "the desktop entry is named 遥控器 and uses the icon" \
  grep -qx 'Name=遥控器' "$root/usr/share/applications/ac-client.desktop"
check "both entries run the client and show the icon" bash -c \
  "for f in '$root/usr/share/applications/ac-client.desktop' '$root/etc/xdg/autostart/ac-client.desktop'; do
     grep -qx 'Exec=ac-client' \"\$f\" && grep -qx 'Icon=ac-client' \"\$f\" || exit 1; done"
check "desktop-file-validate: desktop entry" \
  desktop-file-validate "$root/usr/share/applications/ac-client.desktop"
check "desktop-file-validate: autostart entry" \
  desktop-file-validate "$root/etc/xdg/autostart/ac-client.desktop"
check "nothing in the package is writable by group or others" bash -c \
  "! find '$root' -perm /022 ! -type l | grep ."
owned_by_root() {
  dpkg-deb -c "$deb" | grep -E ' \./(opt/|opt/ac-client/|opt/ac-client/ac-client)$' |
    awk '{ if ($2 != "root/root" || ($1 != "drwxr-xr-x" && $1 != "-rwxr-xr-x")) bad = 1; n++ }
         END { exit bad || n != 3 }'
}
check "the program's folder and the path to it belong to root, mode 0755" owned_by_root

# Entries as "<type><mode> <path> [-> <target>]", folders without a trailing slash.
entries() { # tar listing on stdin, with the leading "./" or the top folder already cut
  awk '{p = $6; for (i = 7; i <= NF; i++) p = p " " $i; sub(/\/$/, "", p); print $1, p}' |
    grep -v ' $' | sort
}
tgz=$(ls "$work"/out/*.tar.gz)
check "the .tar.gz holds the same files, modes and links as the .deb" diff \
  <(dpkg-deb -c "$deb" | sed 's| \./| |' | entries) \
  <(tar -tvzf "$tgz" | sed "s| $(basename "$tgz" .tar.gz)/| |" | entries)

echo "--- control data"
check "package name" test "$(dpkg-deb -f "$deb" Package)" = ac-client
check "version $version, with the package's revision" \
  bash -c "dpkg-deb -f '$deb' Version | grep -qE '^$version(-[0-9.]+)?\$'"
check "dependencies from the libraries the client links (dpkg-shlibdeps)" bash -c \
  "dpkg-deb -f '$deb' Depends | grep -q 'libwebkit2gtk-4.1-0' && dpkg-deb -f '$deb' Depends | grep -q 'libc6'"
depends_on_font_and_xdg() {
  local d
  d=$(dpkg-deb -f "$deb" Depends)
  grep -q 'fonts-noto-cjk |' <<<"$d" && grep -qw 'xdg-utils' <<<"$d"
}
check "depends on a CJK font and on xdg-utils (xdg-open)" depends_on_font_and_xdg
copyright_is_dep5() {
  local f=$root/usr/share/doc/ac-client/copyright l
  head -1 "$f" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    return 1
  for l in 'Files: frontend/node_modules/vue/* frontend/node_modules/@vue/*' 'Files: boost/*' \
    'Files: nlohmann/*' 'Files: fmt/*' 'License: Expat' 'License: BSL-1.0' \
    'License: Expat with embedded exception'; do
    grep -qxF "$l" "$f" || { echo "no line '$l'"; return 1; }
  done
}
check "the copyright file is machine-readable and carries the bundled notices" copyright_is_dep5
changelog_entries() {
  local log versions
  log=$(zcat "$root"/usr/share/doc/ac-client/changelog*.gz)
  versions=$(grep -o '^ac-client ([^)]*)' <<<"$log")
  head -1 <<<"$versions" | grep -qxF "ac-client ($(dpkg-deb -f "$deb" Version))" &&
    [ "$(wc -l <<<"$versions")" = "$(sort -u <<<"$versions" | wc -l)" ]
}
check "each version has its own changelog entry, the newest this package's" changelog_entries
check "the autostart entry is a conffile (a deployer's edit survives upgrades)" \
  grep -qx /etc/xdg/autostart/ac-client.desktop "$work/control/conffiles"

echo "--- maintainer scripts (stand-ins, private /opt)"
bash "$SRC/tests/package/maintainer_scripts.sh" "$work/control" "$root/opt/ac-client/ac-client" || fail "maintainer scripts (above)"

echo "--- lintian"
# Its exit code too: a lintian that is missing or crashes prints no tags at all.
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
lintian_rc=$?
cat "$work/lintian.log"
check "lintian ran and passed (exit code $lintian_rc)" test "$lintian_rc" = 0
check "lintian reports no errors" bash -c "! grep -q '^E:' '$work/lintian.log'"
check "lintian reports no warnings" bash -c "! grep -q '^W:' '$work/lintian.log'"

echo "--- the unpacked client registers and writes config.json into its state folder; a pre-seeded address"
SOURCE_DIR=$SRC BUILD_DIR=$BUILD E2E_OUT=$work/e2e AC_DEB_CONTROL=$work/control \
  bash "$SRC/tests/e2e/run-isolated.sh" "$SRC/tests/package/run_unpacked.sh" \
  "$root/opt/ac-client/ac-client" "$SIM"
[ $? = 0 ] || fail "the unpacked client's run (above)"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
