#!/usr/bin/env bash
# bash maintainer_scripts.sh <control-dir>: runs the package's postinst and postrm in a private
# mount namespace with an empty /opt of their own and a stand-in dpkg-statoverride that only
# records its calls, so the machine's /opt and dpkg database are never touched.
set -uo pipefail
control=$(realpath "$1")
if [ "${AC_MAINT_ISOLATED:-}" != 1 ]; then
  AC_MAINT_ISOLATED=1 exec unshare --mount --propagation private bash "$(realpath "$0")" "$control"
fi
failures=0
check() { # description, command...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

mount -t tmpfs -o mode=0755,size=1m tmpfs /opt
stub=/opt/stub
mkdir -p "$stub" /opt/ac-client
cat >"$stub/dpkg-statoverride" <<'STUB'
#!/bin/sh
echo "$*" >>/opt/stub/calls
[ "$1" != --list ] || grep -q -- '--add' /opt/stub/calls
STUB
chmod +x "$stub/dpkg-statoverride"
export PATH=$stub:$PATH

sh "$control/postinst" configure
check "install: the folder goes to root:users 2775" \
  grep -qx -- '--update --add root users 2775 /opt/ac-client' "$stub/calls"
sh "$control/postinst" configure 1.0.0
check "upgrade: the override is kept, not added twice" \
  [ "$(grep -c -- '--add' "$stub/calls")" = 1 ]

printf '{\n  "serverIP": "127.0.0.1"\n}' >/opt/ac-client/config.json
sh "$control/postrm" upgrade 1.0.0
sh "$control/postrm" remove
check "remove keeps config.json" [ -f /opt/ac-client/config.json ]
touch /opt/ac-client/config.json.tmp
sh "$control/postrm" purge
check "purge takes config.json, its temporary file and the folder away" [ ! -e /opt/ac-client ]
check "purge drops the folder's override" grep -qx -- '--remove /opt/ac-client' "$stub/calls"

[ "$failures" = 0 ]
