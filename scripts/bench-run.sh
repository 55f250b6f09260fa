#!/usr/bin/env bash
# How long scripts/run.sh takes to show the app: starts it under a private display and session bus, with a
# private HOME, and prints the seconds until the window is mapped and until its page has painted (many colours
# below the title strip), then stops what it started. Run it twice for a second start; the first run on a fresh
# clone is the first start.
#
#   scripts/bench-run.sh [runs]     (default 1; LUMRA_STANDIN_PORT picks the stand-in's port)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${1:-1}
TIMEOUT_SECONDS=1800
TITLE_STRIP=48
MIN_PAINTED_COLOURS=32

dir=$(mktemp -d "${TMPDIR:-/tmp}/lumra-bench-run.XXXXXX")
run_pid=""
stop_run() {
  [ -n "$run_pid" ] || return 0
  # The app first (run.sh waits for it), then run.sh, whose exit stops the stand-in.
  local child
  for child in $(pgrep -P "$run_pid" || true); do
    [ "$(cat "/proc/$child/comm" 2>/dev/null)" = lumra-desktop ] && kill "$child" 2>/dev/null || true
  done
  kill "$run_pid" 2>/dev/null || true
  wait "$run_pid" 2>/dev/null || true
  run_pid=""
}
cleanup() {
  stop_run
  "$ROOT/scripts/testenv/display.sh" stop "$dir/display" || true
  rm -rf "$dir"
}
trap cleanup EXIT
eval "$("$ROOT/scripts/testenv/display.sh" start "$dir/display" | sed 's/^/export /')"
export HOME=$dir/home XDG_DATA_HOME=$dir/home/data XDG_CONFIG_HOME=$dir/home/config XDG_CACHE_HOME=$dir/home/cache
export NO_AT_BRIDGE=1
mkdir -p "$HOME"

window_id() { xwininfo -root -tree 2>/dev/null | awk '/^ +0x[0-9a-f]+ "Lumra": \(/ {print $1; exit}'; }
painted() {
  import -window "$1" "$dir/shot.png" 2>/dev/null &&
    [ "$(convert "$dir/shot.png" -crop "+0+$TITLE_STRIP" +repage -format %k info: 2>/dev/null || echo 0)" -ge \
      "$MIN_PAINTED_COLOURS" ]
}

for ((run = 1; run <= RUNS; run++)); do
  started=$(date +%s%N)
  "$ROOT/scripts/run.sh" >"$dir/run.log" 2>&1 &
  run_pid=$!
  shown="" id=""
  while :; do
    kill -0 "$run_pid" 2>/dev/null || { cat "$dir/run.log" >&2; echo "run.sh ended before its window showed" >&2; exit 1; }
    [ $((($(date +%s%N) - started) / 1000000000)) -lt "$TIMEOUT_SECONDS" ] || { echo "no window" >&2; exit 1; }
    id=$(window_id)
    if [ -n "$id" ]; then
      [ -n "$shown" ] || shown=$(date +%s%N)
      painted "$id" && break
    fi
    sleep 0.05
  done
  paint=$(date +%s%N)
  ms() { echo "$((($1 - started) / 1000000))"; }
  echo "run $run: window shown after $(ms "$shown") ms, page painted after $(ms "$paint") ms"
  grep -E '…$|done in|failed after|Demo account' "$dir/run.log" | sed 's/^/  /'
  stop_run
done
