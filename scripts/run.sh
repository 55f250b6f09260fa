#!/usr/bin/env bash
# Installs what is needed, builds, and runs the main job. Every install and build step says what it does and how
# long it took; a step whose inputs have not changed since it last succeeded is skipped (scripts/lib/steps.sh),
# so a second start with nothing changed goes straight to the window.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/steps.sh
STANDIN_PORT=${LUMRA_STANDIN_PORT:-8787}
PREVIEW_PORT=${LUMRA_PREVIEW_PORT:-4173}
SERVICE_URL="http://127.0.0.1:$STANDIN_PORT"
BUILD_LOG=build/run-build.log

scripts/setup.sh
# The interface and the app's page policy are built for the stand-in this script starts.
VITE_LUMRA_SERVICE_URL=$SERVICE_URL scripts/build-ui.sh

# Compiler output goes to a log; on failure its end is shown.
quietly() {
  "$@" >>"$BUILD_LOG" 2>&1 || { tail -n 40 "$BUILD_LOG" >&2; return 1; }
}
mkdir -p build && : >"$BUILD_LOG"
cache=build/CMakeCache.txt
if [ ! -f build/build.ninja ] || ! grep -qx 'CMAKE_BUILD_TYPE:STRING=RelWithDebInfo' "$cache" ||
  ! grep -qxF "LUMRA_SERVICE_URL:STRING=$SERVICE_URL" "$cache"; then
  timed "Configuring the build…" quietly cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLUMRA_SERVICE_URL="$SERVICE_URL"
fi
# Only the two programs this script runs (the tests and benchmarks are scripts/test.sh's); ninja itself
# reconfigures when a CMakeLists.txt changed. The progress line shows only when there is something to compile.
build_programs() {
  local started status
  started=$(date +%s%N)
  set +e
  cmake --build build -j "${JOBS:-$(nproc)}" --target lumra-desktop lumra-capture 2>&1 | tee -a "$BUILD_LOG" |
    awk '/^\[[0-9]+\/[0-9]+\] (Building|Linking|Generating|Compressing|Embedding)/ && !said {
           print "Compiling the app and the capture tool — several minutes the first time…"; fflush(); said = 1 }
         END { exit !said }'
  local statuses=("${PIPESTATUS[@]}")
  set -e
  if [ "${statuses[0]}" -ne 0 ]; then
    tail -n 40 "$BUILD_LOG" >&2
    return 1
  fi
  if [ "${statuses[2]}" -eq 0 ]; then
    local tenths=$((($(date +%s%N) - started) / 100000000))
    echo "  done in $((tenths / 10)).$((tenths % 10)) s"
  fi
}
build_programs

# Where there is no display, the capture tool's self-test is the main job.
build/sidecar/lumra-capture --self-test

# The local stand-in service (a development stand-in for the Lumra service, see README) with a demo
# account; it prints the account and, later, the e-mailed codes to this terminal.
standin_hash=$(inputs_hash service/src service/tsconfig.json service/package.json service/package-lock.json \
  contracts/src contracts/package.json contracts/package-lock.json contracts/tsconfig.json)
if [ ! -f service/dist/main.js ] || ! fresh standin-build "$standin_hash"; then
  timed "Building the stand-in service…" bash -c 'cd service && npm run --silent build'
  record standin-build "$standin_hash"
fi
(cd service && LUMRA_STANDIN_PORT=$STANDIN_PORT LUMRA_STANDIN_QUIET=1 exec node dist/main.js) &
STANDIN_PID=$!
trap 'kill "$STANDIN_PID" 2>/dev/null || true; wait "$STANDIN_PID" 2>/dev/null || true' EXIT
for _ in $(seq 1 200); do
  (exec 3<>"/dev/tcp/127.0.0.1/$STANDIN_PORT") 2>/dev/null && break
  kill -0 "$STANDIN_PID" 2>/dev/null || { echo "run: the stand-in service did not start" >&2; exit 1; }
  sleep 0.05
done

# With a display, the desktop app is the main job: it embeds the built interface (closing it stops everything).
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/desktop/shell/lumra-desktop ]; then
  status=0
  build/desktop/shell/lumra-desktop || status=$?
  exit "$status"
fi

# The interface in a browser tab, served by vite preview (Ctrl-C stops it and the stand-in service).
echo "Interface: http://127.0.0.1:$PREVIEW_PORT/"
OPEN_FLAG=()
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then OPEN_FLAG=(--open); fi
(cd ui && node node_modules/vite/bin/vite.js preview --host 127.0.0.1 --port "$PREVIEW_PORT" --strictPort "${OPEN_FLAG[@]}")
