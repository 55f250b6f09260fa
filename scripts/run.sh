#!/usr/bin/env bash
# Installs what is needed, builds, and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
STANDIN_PORT=${LUMRA_STANDIN_PORT:-8787}
PREVIEW_PORT=${LUMRA_PREVIEW_PORT:-4173}
SERVICE_URL="http://127.0.0.1:$STANDIN_PORT"

scripts/setup.sh
# The interface and the app's page policy are built for the stand-in this script starts.
VITE_LUMRA_SERVICE_URL=$SERVICE_URL scripts/build-ui.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMRA_SERVICE_URL="$SERVICE_URL"
cmake --build build -j "$(nproc)"

# Where there is no display, the capture tool's self-test is the main job.
build/sidecar/lumra-capture --self-test

# The local stand-in service (a development stand-in for the Lumra service, see README) with a demo
# account; it prints the account and, later, the e-mailed codes to this terminal.
(cd service && npm run --silent build)
(cd service && LUMRA_STANDIN_PORT=$STANDIN_PORT LUMRA_STANDIN_QUIET=1 exec node dist/main.js) &
STANDIN_PID=$!
trap 'kill "$STANDIN_PID" 2>/dev/null || true; wait "$STANDIN_PID" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  node -e 'fetch(process.argv[1]).then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1))' \
    "http://127.0.0.1:$STANDIN_PORT/api/auth/session" && break
  sleep 0.1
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
