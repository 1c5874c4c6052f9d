#!/usr/bin/env bash
# Inside tests/e2e/run-isolated.sh (a private mount namespace): puts the unpacked /opt/ac-client
# at its real place and an empty state folder at /var/lib/ac-client (as postinst makes it), starts
# the client through the unpacked /usr/bin link, as a terminal user would, with no config.json, lets
# it find central-sim by discovery and checks that config.json then holds the simulator's address,
# in the state folder, with mode 0600, and that nothing was written beside the executable. Then,
# as after an install with a pre-seeded debconf answer (the package's own postinst, whose control
# files are in $AC_DEB_CONTROL, with a debconf database of this namespace's own), the client
# connects to the address given there.
set -uo pipefail
source "$(dirname "$0")/../e2e/lib/common.sh"
SIM=$2
unpacked=$(dirname "$CLIENT")
link=$(dirname "$unpacked")/../usr/bin/ac-client
scenario=${SOURCE_DIR}/tools/central-sim/scenarios/ac-lights-freshair.json
trap 'stop_sim; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null' EXIT

# Only this namespace sees the mounts; the machine's own /opt and /var/lib are left as they are.
mount -t tmpfs -o mode=0755,size=1m tmpfs /opt
mkdir /opt/ac-client
mount --bind "$unpacked" /opt/ac-client
# /var/lib: a fresh one with the machine's entries bound back (the client's libraries read some),
# and an empty ac-client folder of its own.
mkdir -p /tmp/host-var-lib
mount --bind /var/lib /tmp/host-var-lib
mount -t tmpfs -o mode=0755,size=1m tmpfs /var/lib
for e in /tmp/host-var-lib/*; do
  [ "$(basename "$e")" != ac-client ] || continue  # an installed client's own stays out of reach
  n=/var/lib/$(basename "$e")
  if [ -L "$e" ]; then cp -P "$e" "$n"; continue; fi
  if [ -d "$e" ]; then mkdir "$n"; else touch "$n"; fi
  mount --bind "$e" "$n"
done
state=/var/lib/ac-client
mkdir -m 2775 "$state" && chgrp users "$state"
before=$(ls -A "$unpacked")

start_sim "$SIM" "$scenario" "$E2E_OUT/sim.log" --ws-port 0
wait_line "$SIM_LOG" '"event":"listening"' 50 || { fail "central-sim listening"; finish; }
port=$(grep -o '"wsPort":[0-9]*' "$SIM_LOG" | head -1 | cut -d: -f2)

"$link" >"$E2E_OUT/client.log" 2>&1 &
pid=$!
check "the client registers with central-sim" wait_line "$SIM_LOG" '"dir":"in".*CLIENT_REGISTER' 600
check "config.json in $state holds the simulator's port ($port)" \
  wait_line "$state/config.json" "\"serverPort\": $port" 100
check "config.json has mode 0600" [ "$(stat -c %a "$state/config.json" 2>/dev/null)" = 600 ]
check "nothing was written beside the executable" [ "$(ls -A "$unpacked")" = "$before" ]
check "the client runs from /opt/ac-client" \
  [ "$(readlink "/proc/$pid/exe")" = /opt/ac-client/ac-client ]
kill "$pid" && wait "$pid"
pid=

mount -t tmpfs -o mode=0755,size=1m tmpfs /var/cache/debconf
info=/tmp/dpkg-info
mkdir -p "$info/bin"
for f in postinst config templates; do cp "$AC_DEB_CONTROL/$f" "$info/ac-client.$f"; done
printf '#!/bin/sh\nexit 1\n' >"$info/bin/dpkg-statoverride" && chmod +x "$info/bin/dpkg-statoverride"
rm -f "$state/config.json"
echo "ac-client ac-client/server string 127.0.0.1:$port" | debconf-set-selections
check "postinst with a pre-seeded address succeeds" \
  env PATH="$info/bin:$PATH" DEBIAN_FRONTEND=noninteractive sh "$info/ac-client.postinst" configure
"$link" >"$E2E_OUT/client-preseeded.log" 2>&1 &
pid=$!
check "the client connects to the pre-seeded address, read from config.json" wait_line \
  "$E2E_OUT/client-preseeded.log" "连接中控端: ws://127.0.0.1:$port/ws \(来源: 配置文件\)" 300
registered_again() {
  for _ in $(seq 300); do
    [ "$(grep -c '"dir":"in".*CLIENT_REGISTER' "$SIM_LOG")" -ge 2 ] && return 0
    sleep 0.1
  done
  return 1
}
check "and registers there" registered_again
finish
