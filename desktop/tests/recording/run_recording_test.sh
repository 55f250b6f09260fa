#!/usr/bin/env bash
# Runs the end-to-end recording test: a private sound server, a private display with a session bus and a live
# test keyring, the stand-in service on a free loopback port with a fresh data folder, WebKitWebDriver, and the
# Node client that drives the test build of lumra-desktop through a whole recording. Everything started here is
# stopped by its pid. Artifacts (screenshots, logs, the stored recordings) go to $LUMRA_E2E_ARTIFACTS.
#
#   run_recording_test.sh <lumra-desktop-test binary> [Node script to run, default recording.test.mjs]
set -euo pipefail

BINARY=$(realpath "${1:?usage: run_recording_test.sh <lumra-desktop-test binary> [script]}")
HERE=$(cd "$(dirname "$0")" && pwd)
SCRIPT=$(realpath "${2:-$HERE/recording.test.mjs}")
ROOT=$(cd "$HERE/../../.." && pwd)
ARTIFACTS=$(realpath -m "${LUMRA_E2E_ARTIFACTS:-$PWD/recording-e2e-artifacts}")
READY_TRIES=150 # × 0.1 s

mkdir -p "$ARTIFACTS"
# Only what an earlier run of this test left there: screenshots, stored recordings, logs, figures.
rm -f "$ARTIFACTS"/*.png "$ARTIFACTS"/*.wav "$ARTIFACTS"/*.log "$ARTIFACTS"/figures.json
dir=$(mktemp -d "${TMPDIR:-/tmp}/lumra-recording-e2e.XXXXXX")
driver_pid=""
service_pid=""

stop_pid() {
  local pid=$1 i
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  stop_pid "$driver_pid"
  stop_pid "$service_pid"
  "$ROOT/scripts/testenv/display.sh" stop "$dir/display" || true
  "$ROOT/scripts/testenv/keyring.sh" stop "$dir/keyring" || true
  "$ROOT/scripts/testenv/pulse-server.sh" stop "$dir/pulse" || true
  cp "$dir"/*.log "$ARTIFACTS/" 2>/dev/null || true
  cp "$dir/pulse/pulse.log" "$ARTIFACTS/pulse.log" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

free_port() {
  node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })'
}

# The stand-in runs from its build output; build it from the current sources.
(cd "$ROOT/service" && npm run --silent build) >"$dir/service-build.log" 2>&1 ||
  { cat "$dir/service-build.log" >&2; exit 1; }

"$ROOT/scripts/testenv/pulse-server.sh" start "$dir/pulse" >/dev/null
# Only the sound server's own variables: the XDG folders stay the window session's.
eval "$("$ROOT/scripts/testenv/pulse-server.sh" env "$dir/pulse" | grep -E '^export PULSE_')"

bus=$("$ROOT/scripts/testenv/keyring.sh" start "$dir/keyring" | tail -n 1)
display=$("$ROOT/scripts/testenv/display.sh" start-x "$dir/display" | sed -n 's/^DISPLAY=//p')

service_port=$(free_port)
service_url="http://127.0.0.1:$service_port"
(cd "$ROOT/service" && LUMRA_STANDIN_PORT=$service_port LUMRA_STANDIN_DATA="$dir/service-data" \
  LUMRA_STANDIN_TEST_HOOKS=1 exec node dist/main.js) >"$dir/service.log" 2>&1 &
service_pid=$!
service_up=""
for ((i = 0; i < READY_TRIES; i++)); do
  kill -0 "$service_pid" 2>/dev/null || { echo "the stand-in service exited:" >&2; cat "$dir/service.log" >&2; exit 1; }
  # Its own line on the log, so that another program answering on the port is not taken for it.
  if grep -q "listening on $service_url" "$dir/service.log" 2>/dev/null; then service_up=1; break; fi
  sleep 0.1
done
[ -n "$service_up" ] || { echo "the stand-in service did not come up:" >&2; cat "$dir/service.log" >&2; exit 1; }

home="$dir/home"
mkdir -p "$home/data" "$home/config" "$home/cache" "$dir/tmp"
driver_port=$(free_port)
# The app inherits the driver's environment, and the capture tool the app's: the sound server, the display, the
# keyring's bus and a private data home, whose lumra/recordings folder takes the recordings.
export DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$bus" HOME="$home" XDG_DATA_HOME="$home/data" \
  XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$dir/keyring/runtime" \
  TMPDIR="$dir/tmp" NO_AT_BRIDGE=1 GTK_A11Y=none
WebKitWebDriver --port="$driver_port" >"$dir/webdriver.log" 2>&1 &
driver_pid=$!

status=0
LUMRA_DESKTOP_BIN="$BINARY" WEBDRIVER_URL="http://127.0.0.1:$driver_port" LUMRA_SERVICE_URL="$service_url" \
  LUMRA_SERVICE_DATA="$dir/service-data" LUMRA_RECORDINGS_DIR="$home/data/lumra/recordings" LUMRA_E2E_WORK="$dir" \
  LUMRA_E2E_ARTIFACTS="$ARTIFACTS" LUMRA_E2E_DRIVER_PID="$driver_pid" node "$SCRIPT" || status=$?
exit "$status"
