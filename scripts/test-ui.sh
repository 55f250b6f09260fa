#!/usr/bin/env bash
# Runs the contracts' and the stand-in service's own checks (ESLint with its layers, node's test runner), then the
# interface's tests: ESLint (hooks rules and the import boundaries), Vitest (components and logic, plus the upload
# route against a stand-in it starts itself), then Playwright in Debian's Chromium against the built interface and
# a fresh stand-in service. Every server started here is stopped by its pid on exit.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
export NO_COLOR=1

SERVICE_PORT=${LUMRA_TEST_SERVICE_PORT:-18787}
PREVIEW_PORT=${LUMRA_TEST_PREVIEW_PORT:-14173}
WORK=$(mktemp -d /tmp/lumra-ui-test.XXXXXX)
ARTIFACTS=${LUMRA_ARTIFACTS:-$ROOT/artifacts/ui}
mkdir -p "$ARTIFACTS/screens"
PIDS=()

cleanup() {
  for pid in "${PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$WORK"
}
trap cleanup EXIT

wait_for() { # url, what
  for _ in $(seq 1 100); do
    if node -e 'fetch(process.argv[1]).then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1))' "$1"; then
      return 0
    fi
    sleep 0.1
  done
  echo "test-ui: $2 did not come up at $1" >&2
  return 1
}

echo "== contracts: build and their own tests (the backend's agreement is the ctest contracts_agree_with_backend)"
(cd contracts && node node_modules/typescript/bin/tsc -b && node --test dist/tests/ 2>&1) | tee "$WORK/contracts-tests.log"

echo "== stand-in service: build, ESLint (its layers) and its own tests"
(cd service && npm run --silent build && node node_modules/eslint/bin/eslint.js --max-warnings 0 . &&
  node --test dist/tests/ eslint/ 2>&1) | tee "$WORK/service-tests.log"

echo "== eslint"
(cd ui && node node_modules/eslint/bin/eslint.js --max-warnings 0 . 2>&1) | tee "$WORK/eslint.log"

echo "== vitest"
(cd ui && node node_modules/vitest/vitest.mjs run 2>&1) | tee "$WORK/vitest.log"

echo "== interface build for the browser tests (ui/dist-test: service and storage on the test ports)"
(cd ui && node node_modules/typescript/bin/tsc -p . && VITE_LUMRA_SERVICE_URL="http://127.0.0.1:$SERVICE_PORT" \
  LUMRA_BLOB_API_URL="http://localhost:$SERVICE_PORT/blob" \
  node node_modules/vite/bin/vite.js build --outDir dist-test --emptyOutDir >"$WORK/build.log" 2>&1) ||
  { cat "$WORK/build.log"; exit 1; }

echo "== stand-in service on 127.0.0.1:$SERVICE_PORT, preview on 127.0.0.1:$PREVIEW_PORT"
DEMO_PASSWORD=$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 14)
(cd service && LUMRA_STANDIN_PORT=$SERVICE_PORT LUMRA_STANDIN_DATA="$WORK/service-data" LUMRA_STANDIN_TEST_HOOKS=1 \
  LUMRA_STANDIN_QUIET=1 LUMRA_DEMO_PASSWORD=$DEMO_PASSWORD exec node dist/main.js) >"$ARTIFACTS/service.log" 2>&1 &
PIDS+=($!)
(cd ui && exec node node_modules/vite/bin/vite.js preview --outDir dist-test --host 127.0.0.1 --port "$PREVIEW_PORT" --strictPort) \
  >"$WORK/preview.log" 2>&1 &
PIDS+=($!)
wait_for "http://127.0.0.1:$SERVICE_PORT/api/auth/session" "stand-in service"
wait_for "http://127.0.0.1:$PREVIEW_PORT/" "vite preview"
# A server left over on one of the ports would answer in place of ours: make sure ours are the ones up.
for pid in "${PIDS[@]}"; do
  kill -0 "$pid" 2>/dev/null || { echo "test-ui: a server failed to start (port taken?):" >&2; cat "$ARTIFACTS/service.log" "$WORK/preview.log" >&2; exit 1; }
done

echo "== playwright (chromium: /usr/bin/chromium)"
status=0
(cd ui && LUMRA_SERVICE_URL="http://127.0.0.1:$SERVICE_PORT" LUMRA_PREVIEW_URL="http://127.0.0.1:$PREVIEW_PORT" \
  LUMRA_DEMO_PASSWORD=$DEMO_PASSWORD LUMRA_ARTIFACTS="$ARTIFACTS/screens" \
  node node_modules/@playwright/test/cli.js test "$@" 2>&1) | tee "$WORK/playwright.log" || status=$?

echo "== interface test summary"
grep -E '^# (pass|fail) ' "$WORK/contracts-tests.log" | sed 's/^/contracts tests: /' || true
grep -E '^# (pass|fail) ' "$WORK/service-tests.log" | sed 's/^/stand-in service tests: /' || true
grep -E '^ *(Test Files|Tests) ' "$WORK/vitest.log" || true
grep -E '^ *[0-9]+ (passed|failed|skipped|flaky)' "$WORK/playwright.log" || true
echo "screenshots: $ARTIFACTS/screens"
exit $status
