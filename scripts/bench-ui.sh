#!/usr/bin/env bash
# Interface figures: bundle size (gzip), sign-in time-to-interactive, and the interface at scale (the
# vault with 1,000 and 5,000 meetings, 2,000 action items, a 2,000-line transcript, planted through the
# stand-in's test hooks) in headless Chromium, against the built interface (vite preview) and a fresh
# stand-in service, both stopped by pid on exit. LUMRA_BENCH_PARTS narrows the scale part (vault,board,transcript).
set -euo pipefail
cd "$(dirname "$0")/.."
SERVICE_PORT=${LUMRA_TEST_SERVICE_PORT:-18787}
PREVIEW_PORT=${LUMRA_TEST_PREVIEW_PORT:-14173}
WORK=$(mktemp -d /tmp/lumra-ui-bench.XXXXXX)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$WORK"
}
trap cleanup EXIT

(cd service && npm run --silent build)
(cd ui && npm run --silent build >"$WORK/build.log" 2>&1) || { cat "$WORK/build.log"; exit 1; }
(cd service && LUMRA_STANDIN_PORT=$SERVICE_PORT LUMRA_STANDIN_DATA="$WORK/data" LUMRA_STANDIN_QUIET=1 LUMRA_STANDIN_TEST_HOOKS=1 exec node dist/main.js) \
  >"$WORK/service.log" 2>&1 &
PIDS+=($!)
(cd ui && exec node node_modules/vite/bin/vite.js preview --host 127.0.0.1 --port "$PREVIEW_PORT" --strictPort) \
  >"$WORK/preview.log" 2>&1 &
PIDS+=($!)
for url in "http://127.0.0.1:$SERVICE_PORT/api/auth/session" "http://127.0.0.1:$PREVIEW_PORT/"; do
  for _ in $(seq 1 100); do
    node -e 'fetch(process.argv[1]).then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1))' "$url" && break
    sleep 0.1
  done
done
(cd ui && LUMRA_SERVICE_URL="http://127.0.0.1:$SERVICE_PORT" LUMRA_PREVIEW_URL="http://127.0.0.1:$PREVIEW_PORT" \
  sh -c 'node bench/signin-bench.mjs && node bench/scale-bench.mjs')
