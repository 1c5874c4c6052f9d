#!/usr/bin/env bash
# bash maintainer_scripts.sh <control-dir> <ac-client>: runs the package's postinst and postrm in a
# private mount namespace with an /opt, a /var/lib and a debconf database of their own and a
# stand-in dpkg-statoverride that keeps its overrides in a file, so the machine's folders, dpkg
# database and debconf answers are never touched. The scripts sit as dpkg keeps them
# (<package>.postinst beside <package>.config and .templates), where debconf finds the question.
set -uo pipefail
control=$(realpath "$1")
client=$(realpath "$2")
if [ "${AC_MAINT_ISOLATED:-}" != 1 ]; then
  AC_MAINT_ISOLATED=1 exec unshare --mount --propagation private bash "$(realpath "$0")" \
    "$control" "$client"
fi
failures=0
check() { # description, command...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

mount -t tmpfs -o mode=0755,size=64m tmpfs /opt
mount -t tmpfs -o mode=0755,size=1m tmpfs /var/lib
mount -t tmpfs -o mode=0755,size=1m tmpfs /var/cache/debconf
export DEBIAN_FRONTEND=noninteractive
stub=/opt/stub
info=$stub/info
mkdir -p "$info"
for f in postinst postrm config templates; do cp "$control/$f" "$info/ac-client.$f"; done
cp "$client" "$stub/ac-client"  # linked into /opt/ac-client (the same file system) where needed
cat >"$stub/dpkg-statoverride" <<'STUB'
#!/bin/sh
# --list PATH | --remove PATH against /opt/stub/overrides ("user group mode path" lines)
echo "$*" >>/opt/stub/calls
case $1 in
  --list) grep -q " $2\$" /opt/stub/overrides 2>/dev/null ;;
  --remove) grep -v " $2\$" /opt/stub/overrides >/opt/stub/o.new; mv /opt/stub/o.new /opt/stub/overrides ;;
esac
STUB
chmod +x "$stub/dpkg-statoverride"
export PATH=$stub:$PATH
mode() { stat -c '%U:%G %a' "$1"; }
# A maintainer script run as dpkg runs it: a non-zero exit fails dpkg's step, whatever it did.
maint() { # script, arguments...
  check "$* exits with code 0" sh "$info/ac-client.$1" "${@:2}"
}
reset() { rm -rf /opt/ac-client /var/lib/ac-client "$stub/calls" "$stub/overrides"; mkdir -m 0755 /opt/ac-client; }

# A fresh install: the program's folder stays root's, the state folder is made for the group.
reset
maint postinst configure
check "install: /opt/ac-client stays root:root 755 ($(mode /opt/ac-client))" \
  [ "$(mode /opt/ac-client)" = "root:root 755" ]
check "install: /var/lib/ac-client is root:users 2775 ($(mode /var/lib/ac-client))" \
  [ "$(mode /var/lib/ac-client)" = "root:users 2775" ]
chmod 2770 /var/lib/ac-client
maint postinst configure 1.0.0-1
check "upgrade: a state folder the administrator changed is left as it is" \
  [ "$(mode /var/lib/ac-client)" = "root:users 2770" ]

# An upgrade from 1.0.0, whose program folder was root:users 2775 and held config.json.
reset
chgrp users /opt/ac-client && chmod 2775 /opt/ac-client
echo "root users 2775 /opt/ac-client" >"$stub/overrides"
printf '{\n  "serverIP": "192.0.2.10"\n}' >/opt/ac-client/config.json
chown nobody:users /opt/ac-client/config.json && chmod 0600 /opt/ac-client/config.json
touch /opt/ac-client/config.json.tmp
maint postinst configure 1.0.0
check "from 1.0.0: the program's folder is root:root 755 again ($(mode /opt/ac-client))" \
  [ "$(mode /opt/ac-client)" = "root:root 755" ]
check "from 1.0.0: its override is gone" bash -c "! grep -q /opt/ac-client '$stub/overrides'"
check "from 1.0.0: the stored config.json moved to /var/lib/ac-client, owner and mode kept" \
  [ "$(mode /var/lib/ac-client/config.json) $(cat /var/lib/ac-client/config.json | tr -d '\n ')" = \
    'nobody:users 600 {"serverIP":"192.0.2.10"}' ]
check "from 1.0.0: nothing of the client's is left in the program's folder" \
  [ -z "$(ls -A /opt/ac-client)" ]

# A link planted in the old group-writable folder is not followed into the state folder.
reset
ln -s /etc/shadow /opt/ac-client/config.json
maint postinst configure 1.0.0
check "from 1.0.0: a planted link is removed, not moved" \
  test ! -e /var/lib/ac-client/config.json -a ! -L /opt/ac-client/config.json

# The controller's address given at install time: a pre-seeded debconf answer, written by the
# installed client itself; used once, so later upgrades keep what the client stored since.
reset
ln "$stub/ac-client" /opt/ac-client/ac-client
answer() { echo "ac-client ac-client/server string $1" | debconf-set-selections; }
asked() { debconf-communicate ac-client <<<'GET ac-client/server' | sed 's/^0 *//'; }
written() { printf '{\n  "serverIP": "%s",\n  "serverPort": %s\n}' "$1" "$2"; }
answer 192.0.2.10:8080
sh "$info/ac-client.postinst" configure
check "pre-seeded: config.json holds the address in the client's layout" \
  [ "$(cat /var/lib/ac-client/config.json 2>&1)" = "$(written 192.0.2.10 8080)" ]
check "pre-seeded: root:users 660, so the accounts in the group read and replace it ($(mode /var/lib/ac-client/config.json))" \
  [ "$(mode /var/lib/ac-client/config.json)" = "root:users 660" ]
check "pre-seeded: the answer is cleared once written ('$(asked)')" [ -z "$(asked)" ]
written 198.51.100.7 9000 >/var/lib/ac-client/config.json  # as discovery stores a moved controller
sh "$info/ac-client.postinst" configure 1.0.0-1
check "upgrade with no answer: the stored address is kept" \
  [ "$(cat /var/lib/ac-client/config.json)" = "$(written 198.51.100.7 9000)" ]
answer 198.51.100.20:7000
DEBCONF_RECONFIGURE=1 sh "$info/ac-client.postinst" configure 1.0.0-1
check "reconfigure with an answer: it replaces the stored address" \
  [ "$(cat /var/lib/ac-client/config.json)" = "$(written 198.51.100.20 7000)" ]
for bad in 300.1.1.1:80 controller.lan:8080 192.0.2.10; do
  answer "$bad"
  sh "$info/ac-client.postinst" configure 1.0.0-1 2>"$stub/err"
  rc=$?
  check "bad answer $bad: configuration fails ($rc) and names the question" \
    bash -c "[ $rc != 0 ] && grep -q 'ac-client/server' '$stub/err'"
  check "bad answer $bad: the stored address is kept" \
    [ "$(cat /var/lib/ac-client/config.json)" = "$(written 198.51.100.20 7000)" ]
done

printf '{}' >/var/lib/ac-client/config.json
maint postrm upgrade 1.0.0
maint postrm remove
check "remove keeps config.json" [ -f /var/lib/ac-client/config.json ]
touch /var/lib/ac-client/config.json.tmp
maint postrm purge
check "purge takes config.json, its temporary file and the state folder away" [ ! -e /var/lib/ac-client ]
check "purge forgets the debconf answer" bash -c "! debconf-communicate ac-client <<<'GET ac-client/server' | grep -q '^0'"

[ "$failures" = 0 ]
