#!/usr/bin/env bash
# scripts/soak.sh [BUILD_DIR]: the endurance proof (make soak). First the real client against
# central-sim under random faults for SOAK_MIN minutes (default 10), then KILL_ROUNDS (default 300)
# starts of the client, each SIGKILLed while it stores a server address. Both run in private
# namespaces under Xvfb; logs and figures go to BUILD_DIR/e2e/soak.
set -uo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
sim=${CENTRAL_SIM:-$dir/central-sim}  # the sanitized builds have none of their own
export SOURCE_DIR=$PWD BUILD_DIR=$PWD/$dir E2E_OUT=$PWD/$dir/e2e
rc=0
echo "=== soak: ${SOAK_MIN:-10} min of pushes and faults"
bash tests/e2e/run-isolated.sh tests/soak/soak.sh "$dir/ac-client" "$sim" || rc=1
if [ "${KILL_ROUNDS:-300}" -gt 0 ]; then
  echo "=== soak: ${KILL_ROUNDS:-300} kills while the configuration is written"
  ROUNDS=${KILL_ROUNDS:-300} bash tests/e2e/run-isolated.sh tests/e2e/config_kill.sh \
    "$dir/ac-client" "$sim" || rc=1
fi
exit $rc
