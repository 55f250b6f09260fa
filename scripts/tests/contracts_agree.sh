#!/usr/bin/env bash
# Holds the desktop backend to the interface's contracts: builds the contracts package (nothing to do when it is up
# to date) and runs its agreement test on the lines the given `bridge_samples` program prints.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
samples=$1
if [ ! -d "$ROOT/contracts/node_modules/zod" ]; then
  echo "contracts_agree: contracts/node_modules is missing; run scripts/setup.sh first" >&2
  exit 1
fi
(cd "$ROOT/contracts" && node node_modules/typescript/bin/tsc -b)
LUMRA_BRIDGE_SAMPLES=$samples exec node --test "$ROOT/contracts/dist/tests/backend.test.js"
