#!/usr/bin/env bash
# kill -9 while the client stores a server address: ROUNDS starts (30 by default; make soak runs
# 300) of the real client, each SIGKILLed at a random moment of its start-up, which writes
# config.json twice (the start-up flag, then the address that discovery found). Discovery answers
# with two controllers in turn, so every start has a new address to store. After every kill,
# config.json must hold one whole record, the old or a new one, never an empty or cut file; and a
# temporary file left beside it must never be read as the configuration (a decoy left there would
# send the client to a port that nobody may connect to).
set -uo pipefail
source "$(dirname "$0")/lib/common.sh"
SIM=${2:?usage: config_kill.sh <ac-client> <central-sim>}
scenarios=${SOURCE_DIR:-$(dirname "$0")/../..}/tools/central-sim/scenarios

python3 "$(dirname "$0")/lib/config_kill.py" "$CLIENT" "$SIM" "$scenarios/ac-only.json" \
  "${ROUNDS:-30}" "$E2E_OUT"
