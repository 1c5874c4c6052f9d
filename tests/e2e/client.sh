#!/usr/bin/env bash
# The behaviours both platforms share (tests/e2e/shared/client_checks.sh), run against the Linux
# client through the probe and real X clicks (lib/driver_linux.sh); the Windows client runs the
# same body under Wine (tests/windows-client/client_test.sh). A room with lights found by
# discovery: registration, a push, a click, the window's size and position, second starts and hide
# mode, three renderer ends, SIGTERM; then a room with a light it may not switch: the refusal and
# the close button.
set -uo pipefail
here=$(dirname "$0")
source "$here/lib/common.sh"
source "$here/lib/driver_linux.sh"
source "$here/shared/client_checks.sh"
SIM=${2:?usage: client.sh <ac-client> <central-sim>}
scenarios=${SOURCE_DIR:-$here/../..}/tools/central-sim/scenarios
trap 'stop_probe; stop_sim' EXIT

echo "--- a room with lights"
start_sim_on_port ac-lights-freshair.json sim-client.log
dir=$(drv_install)
echo '{}' >"$dir/config.json"
drv_start "$dir"
shared_registered '.light-sidebar-btn' 480 600 || { tail -5 "$dir/err"; finish; }
shared_push_and_click
shared_size_and_position
shared_second_start
shared_renderer_ends
shared_announced_once
shared_quit SIGTERM
stop_sim

echo "--- a room with a light it may not switch"
start_sim_on_port light-only-4.json sim-client-locked.log
dir=$(drv_install)
echo '{}' >"$dir/config.json"
drv_start "$dir"
shared_shown '.lp-card' 280 390 || finish
shared_refusal
shared_close_button
finish
