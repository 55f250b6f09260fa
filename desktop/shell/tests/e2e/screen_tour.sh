#!/usr/bin/env bash
# Screenshot tour of the real window (not part of the tests): every dashboard screen and panel at the window's
# default width and at its narrowest, on the stand-in with planted meetings. PNGs go to
# $LUMRA_E2E_ARTIFACTS/tour (default: artifacts/window-tour/tour in the repository).
#
#   screen_tour.sh <lumra-desktop-test binary>
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../../../.." && pwd)
export LUMRA_E2E_ARTIFACTS=${LUMRA_E2E_ARTIFACTS:-$ROOT/artifacts/window-tour}
exec "$HERE/run_window_tests.sh" "${1:?usage: screen_tour.sh <lumra-desktop-test binary>}" "$HERE/screen-tour.mjs"
