#!/usr/bin/env bash
# The endurance run (tests/soak/chaos.py) inside run-isolated.sh's namespaces:
#   bash tests/e2e/run-isolated.sh tests/soak/soak.sh build/ac-client build/central-sim
set -uo pipefail
export SOAK_OUT=${SOAK_OUT:-$E2E_OUT/soak}
exec python3 "$(dirname "$0")/chaos.py" "$@"
