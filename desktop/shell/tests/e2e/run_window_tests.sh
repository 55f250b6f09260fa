#!/usr/bin/env bash
# Runs the window tests: a private display, a session bus with a live test keyring, the stand-in service, a
# stand-in default browser, WebKitWebDriver, and the Node client that drives the test build of lumra-desktop.
# Everything started here is stopped by its pid. Artifacts (screenshots, logs) go to $LUMRA_E2E_ARTIFACTS
# (default: ./e2e-artifacts).
#
#   run_window_tests.sh <lumra-desktop-test binary> [client script, default window.test.mjs]
#
# LUMRA_E2E_X11_INPUT names the x11_input tool (closing windows, typing shortcuts) for the clients that use it.
# LUMRA_E2E_DESKTOP_DOUBLES, when set, holds the options of tests/doubles/desktop_services.py: those doubles of
# the desktop's session services run on the test's bus and log their calls to $LUMRA_E2E_DOUBLES_LOG.
# LUMRA_E2E_PULSE=1 adds a private PulseAudio server with test devices for the app and the client.
set -euo pipefail

BINARY=$(realpath "${1:?usage: run_window_tests.sh <lumra-desktop-test binary> [client.mjs]}")
HERE=$(cd "$(dirname "$0")" && pwd)
CLIENT=$(realpath "${2:-$HERE/window.test.mjs}")
ROOT=$(cd "$HERE/../../../.." && pwd)
ARTIFACTS=$(realpath -m "${LUMRA_E2E_ARTIFACTS:-$PWD/e2e-artifacts}")

mkdir -p "$ARTIFACTS"
dir=$(mktemp -d "${TMPDIR:-/tmp}/lumra-window-e2e.XXXXXX")
driver_pid=""
service_pid=""
service_build=""
doubles_pid=""
cleanup() {
  [ -n "$driver_pid" ] && kill "$driver_pid" 2>/dev/null && wait "$driver_pid" 2>/dev/null || true
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true
  [ -n "$doubles_pid" ] && kill "$doubles_pid" 2>/dev/null && wait "$doubles_pid" 2>/dev/null || true
  [ -n "${LUMRA_E2E_PULSE:-}" ] && "$ROOT/scripts/testenv/pulse-server.sh" stop "$dir/pulse" || true
  [ -n "$service_build" ] && rm -rf "$service_build"
  "$ROOT/scripts/testenv/display.sh" stop "$dir/display" || true
  "$ROOT/scripts/testenv/keyring.sh" stop "$dir/keyring" || true
  cp "$dir"/*.log "$ARTIFACTS/" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

free_port() {
  node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => {
    console.log(s.address().port); s.close(); });'
}

# The stand-in service, from the current sources, with its test routes (accounts and planted meetings). Built into
# a folder of its own beside its packages: other tests may be building or running service/dist at the same time.
service_build=$(mktemp -d "$ROOT/service/dist-window-e2e.XXXXXX")
(cd "$ROOT/service" && node node_modules/typescript/bin/tsc -b ../contracts &&
  node node_modules/typescript/bin/tsc -p tsconfig.json --outDir "$service_build") \
  >"$dir/service-build.log" 2>&1 || { cat "$dir/service-build.log" >&2; exit 1; }
service_port=$(free_port)
service_url="http://127.0.0.1:$service_port"
(cd "$ROOT/service" && LUMRA_STANDIN_PORT=$service_port LUMRA_STANDIN_DATA="$dir/service-data" \
  LUMRA_STANDIN_TEST_HOOKS=1 exec node "$service_build/main.js") >"$dir/service.log" 2>&1 &
service_pid=$!
for ((i = 0; i < 150; i++)); do
  kill -0 "$service_pid" 2>/dev/null || { echo "the stand-in service exited:" >&2; cat "$dir/service.log" >&2; exit 1; }
  grep -q "listening on $service_url" "$dir/service.log" 2>/dev/null && break
  sleep 0.1
done
grep -q "listening on $service_url" "$dir/service.log" || { echo "the stand-in did not come up" >&2; exit 1; }

bus=$("$ROOT/scripts/testenv/keyring.sh" start "$dir/keyring" | tail -n 1)
display=$("$ROOT/scripts/testenv/display.sh" start-x "$dir/display" | sed -n 's/^DISPLAY=//p')

doubles_log="$dir/desktop-services.log"
if [ -n "${LUMRA_E2E_DESKTOP_DOUBLES:-}" ]; then
  # Debian's python3: the one with python3-gi.
  # shellcheck disable=SC2086
  DBUS_SESSION_BUS_ADDRESS="$bus" /usr/bin/python3 "$HERE/../doubles/desktop_services.py" "$doubles_log" \
    $LUMRA_E2E_DESKTOP_DOUBLES >"$dir/doubles.out" 2>"$dir/doubles.log" &
  doubles_pid=$!
  for ((i = 0; i < 100; i++)); do
    grep -q '^ready$' "$dir/doubles.out" 2>/dev/null && break
    kill -0 "$doubles_pid" 2>/dev/null || { echo "the desktop service doubles exited:" >&2; cat "$dir/doubles.log" >&2; exit 1; }
    sleep 0.1
  done
  grep -q '^ready$' "$dir/doubles.out" || { echo "the desktop service doubles did not come up" >&2; exit 1; }
fi
if [ -n "${LUMRA_E2E_PULSE:-}" ]; then
  "$ROOT/scripts/testenv/pulse-server.sh" start "$dir/pulse" >/dev/null
  # Only the sound server's own variables: the XDG folders stay the window session's.
  eval "$("$ROOT/scripts/testenv/pulse-server.sh" env "$dir/pulse" | grep -E '^export PULSE_')"
fi

# The app's own folders, and a default browser that only records what it is asked to open.
home="$dir/home"
mkdir -p "$home/data/applications" "$home/config" "$home/cache" "$dir/tmp"
cat >"$dir/browser.sh" <<SH
#!/bin/sh
printf '%s\n' "\$1" >>"$dir/opened.log"
SH
chmod +x "$dir/browser.sh"
cat >"$home/data/applications/e2e-browser.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Recording browser
Exec=$dir/browser.sh %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;
DESKTOP
cat >"$home/config/mimeapps.list" <<LIST
[Default Applications]
x-scheme-handler/http=e2e-browser.desktop
x-scheme-handler/https=e2e-browser.desktop
x-scheme-handler/mailto=e2e-browser.desktop
LIST

port=$(free_port)
export DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$bus" HOME="$home" XDG_DATA_HOME="$home/data" \
  XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$dir/keyring/runtime" \
  TMPDIR="$dir/tmp" NO_AT_BRIDGE=1 GTK_A11Y=none
# A known page key (test builds only), so the tests can send the bridge messages that its script never would.
export LUMRA_TEST_BRIDGE_KEY=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
WebKitWebDriver --port="$port" >"$dir/webdriver.log" 2>&1 &
driver_pid=$!

# The app's recordings folder lies in its data home.
mkdir -p "$home/data/lumra/recordings"
status=0
# Downloads go to ~/Downloads (there is no user-dirs.dirs here).
LUMRA_E2E_DOWNLOADS="$home/Downloads" LUMRA_E2E_PRINT_DIR="$dir/print" LUMRA_E2E_SERVICE_URL="$service_url" \
  LUMRA_E2E_ARTIFACTS="$ARTIFACTS" \
  LUMRA_E2E_RECORDINGS="$home/data/lumra/recordings" LUMRA_E2E_OUTSIDE="$dir" LUMRA_DESKTOP_BIN="$BINARY" WEBDRIVER_URL="http://127.0.0.1:$port" LUMRA_E2E_OPENED_LOG="$dir/opened.log" \
  LUMRA_E2E_SCREENSHOT="$ARTIFACTS/window-page.png" LUMRA_E2E_SCREEN="$ARTIFACTS/window-screen.png" \
  LUMRA_E2E_DOUBLES_LOG="$doubles_log" \
  node "$CLIENT" || status=$?
exit "$status"
