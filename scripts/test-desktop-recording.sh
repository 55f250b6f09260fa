#!/usr/bin/env bash
# The desktop recording test: the test build of lumra-desktop in a private X display, the capture tool on a
# private PulseAudio server, a private session bus with a test keyring, WebKitWebDriver, and a fresh stand-in
# service on 127.0.0.1:8787 (the address the embedded interface is built with). Everything started here is
# stopped by its pid. Screenshots go to artifacts/desktop-recording/.
#
#   test-desktop-recording.sh [build dir]     default: build
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${1:-build}
BINARY=$ROOT/$BUILD/desktop/shell/lumra-desktop-test
SERVICE_PORT=8787
ARTIFACTS=${LUMRA_ARTIFACTS:-$ROOT/artifacts/desktop-recording}
[ -x "$BINARY" ] || { echo "test-desktop-recording: $BINARY is not built" >&2; exit 2; }
mkdir -p "$ARTIFACTS"

dir=$(mktemp -d /tmp/lumra-desktop-recording.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  "$ROOT/scripts/testenv/display.sh" stop "$dir/display" || true
  "$ROOT/scripts/testenv/keyring.sh" stop "$dir/keyring" || true
  "$ROOT/scripts/testenv/pulse-server.sh" stop "$dir/pulse" || true
  cp "$dir"/*.log "$ARTIFACTS/" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

if node -e 'fetch(process.argv[1]).then(() => process.exit(0), () => process.exit(1))' "http://127.0.0.1:$SERVICE_PORT/"; then
  echo "test-desktop-recording: port $SERVICE_PORT is taken (a stand-in from scripts/run.sh?); stop it first" >&2
  exit 1
fi

# Known audio: a far-end voice-like tone for the speakers and a near-end one for the microphone.
node -e '
const fs = require("fs");
function wav(file, seconds, freq, rate) {
  const n = Math.round(seconds * rate), b = Buffer.alloc(44 + n * 2);
  b.write("RIFF", 0); b.writeUInt32LE(36 + n * 2, 4); b.write("WAVEfmt ", 8); b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22); b.writeUInt32LE(rate, 24); b.writeUInt32LE(rate * 2, 28);
  b.writeUInt16LE(2, 32); b.writeUInt16LE(16, 34); b.write("data", 36); b.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i++) {
    const envelope = 0.6 + 0.4 * Math.sin(2 * Math.PI * 1.3 * i / rate);
    b.writeInt16LE(Math.round(9000 * envelope * Math.sin(2 * Math.PI * freq * i / rate)), 44 + i * 2);
  }
  fs.writeFileSync(file, b);
}
wav(process.argv[1], 4, 330, 48000);
wav(process.argv[2], 4, 520, 44100);' "$dir/far.wav" "$dir/near.wav"

DEMO_PASSWORD=$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 14)
(cd service && npm run --silent build)
(cd service && LUMRA_STANDIN_PORT=$SERVICE_PORT LUMRA_STANDIN_DATA="$dir/service-data" LUMRA_STANDIN_TEST_HOOKS=1 \
  LUMRA_STANDIN_QUIET=1 LUMRA_DEMO_PASSWORD=$DEMO_PASSWORD exec node dist/main.js) >"$dir/service.log" 2>&1 &
pids+=($!)

"$ROOT/scripts/testenv/pulse-server.sh" start "$dir/pulse" >/dev/null
eval "$("$ROOT/scripts/testenv/pulse-server.sh" env "$dir/pulse" | grep -E 'PULSE_SERVER|PULSE_COOKIE')"
export PULSE_SERVER PULSE_COOKIE
bus=$("$ROOT/scripts/testenv/keyring.sh" start "$dir/keyring" | tail -n 1)
display=$("$ROOT/scripts/testenv/display.sh" start-x "$dir/display" | sed -n 's/^DISPLAY=//p')
home="$dir/home"
mkdir -p "$home/data" "$home/config" "$home/cache"
export DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$bus" HOME="$home" XDG_DATA_HOME="$home/data" \
  XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$dir/keyring/runtime" \
  NO_AT_BRIDGE=1 GTK_A11Y=none
port=$(node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })')
WebKitWebDriver --port="$port" >"$dir/webdriver.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  node -e 'fetch(process.argv[1]).then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1))' \
    "http://127.0.0.1:$SERVICE_PORT/api/auth/session" && break
  sleep 0.1
done
kill -0 "${pids[0]}" 2>/dev/null || { echo "test-desktop-recording: the stand-in did not start" >&2; cat "$dir/service.log" >&2; exit 1; }

LUMRA_DESKTOP_BIN="$BINARY" WEBDRIVER_URL="http://127.0.0.1:$port" LUMRA_SERVICE_URL="http://127.0.0.1:$SERVICE_PORT" \
  LUMRA_ARTIFACTS="$ARTIFACTS" LUMRA_FAR_END_WAV="$dir/far.wav" LUMRA_NEAR_END_WAV="$dir/near.wav" \
  LUMRA_DEMO_PASSWORD="$DEMO_PASSWORD" node ui/e2e-desktop/recording.test.mjs
