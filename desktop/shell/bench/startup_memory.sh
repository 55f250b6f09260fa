#!/usr/bin/env bash
# Start-up and memory of lumra-desktop next to a bare WebKitGTK window showing the same page, in the same run,
# on a private display and session bus. Each launch starts with empty web data.
#
#   startup_memory.sh [build dir] [runs]     (defaults: build, 5)
#
# Start-up: from exec to the first frame painted with the interface mounted (both wait for the page to load, for
# its root element to fill and then for two animation frames: the same probe on both sides).
# Memory: proportional set size (PSS) of the app and all its processes (web and network processes), measured
# SETTLE_SECONDS after that first paint.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
BUILD=$(realpath "${1:-$ROOT/build}")
RUNS=${2:-5}
SETTLE_SECONDS=${SETTLE_SECONDS:-3}
PAINT_TIMEOUT_TRIES=600   # × 0.05 s
APP="$BUILD/desktop/shell/lumra-desktop-test"
BARE="$BUILD/desktop/shell/bench/bare_webkit_window"
UI_DIR="$ROOT/ui/dist"
[ -f "$UI_DIR/index.html" ] || UI_DIR="$ROOT/desktop/shell/fallback"
[ -x "$APP" ] && [ -x "$BARE" ] || { echo "build lumra-desktop-test and bare_webkit_window first" >&2; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/lumra-bench.XXXXXX")
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  "$ROOT/scripts/testenv/display.sh" stop "$dir/display" || true
  rm -rf "$dir"
}
trap cleanup EXIT
eval "$("$ROOT/scripts/testenv/display.sh" start "$dir/display" | sed 's/^/export /')"
export NO_AT_BRIDGE=1

descendants() {
  local p=$1 child
  echo "$p"
  for child in $(ps -o pid= --ppid "$p" 2>/dev/null); do descendants "$child"; done
}

# "<total KiB> <name>=<KiB>,…" over the process and its descendants.
pss_kib() {
  local total=0 p kib parts=""
  for p in $(descendants "$1"); do
    kib=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${kib:-0}))
    parts="$parts$(cat "/proc/$p/comm" 2>/dev/null)=$((${kib:-0} / 1024))M,"
  done
  echo "$total ${parts%,}"
}

# Prints "<start-up ms> <PSS KiB>" for one launch of the given command.
measure() {
  local out="$dir/out" home="$dir/home" start paint i
  rm -rf "$home" "$out"
  mkdir -p "$home"
  start=$(date +%s%N)
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config" \
    "$@" >"$out" 2>/dev/null &
  pid=$!
  for ((i = 0; i < PAINT_TIMEOUT_TRIES; i++)); do
    paint=$(awk '/^first-paint-us/ {print $2; exit}' "$out" 2>/dev/null || true)
    [ -n "$paint" ] && break
    sleep 0.05
  done
  [ -n "$paint" ] || { echo "no first paint from $1" >&2; exit 1; }
  sleep "$SETTLE_SECONDS"
  echo "$(((paint * 1000 - start) / 1000000)) $(pss_kib "$pid")"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2] + a[NR/2+1]) / 2)}'; }

: >"$dir/app" && : >"$dir/bare"
for ((run = 1; run <= RUNS; run++)); do
  # Alternate the order so neither side always gets the warmer caches.
  if ((run % 2)); then
    measure "$APP" --report-first-paint >>"$dir/app"
    measure "$BARE" "$UI_DIR" >>"$dir/bare"
  else
    measure "$BARE" "$UI_DIR" >>"$dir/bare"
    measure "$APP" --report-first-paint >>"$dir/app"
  fi
done

echo "per process, last run: lumra-desktop $(tail -n 1 "$dir/app" | cut -d' ' -f3); bare $(tail -n 1 "$dir/bare" | cut -d' ' -f3)"
app_ms=$(cut -d' ' -f1 "$dir/app" | median)
bare_ms=$(cut -d' ' -f1 "$dir/bare" | median)
app_kib=$(cut -d' ' -f2 "$dir/app" | median)
bare_kib=$(cut -d' ' -f2 "$dir/bare" | median)
echo "page: $UI_DIR; runs: $RUNS (medians; every run: app [$(cut -d' ' -f1 "$dir/app" | tr '\n' ' ')] ms," \
  "bare [$(cut -d' ' -f1 "$dir/bare" | tr '\n' ' ')] ms)"
printf 'start-up to first paint: lumra-desktop %d ms, bare window %d ms, ratio %s (goal <= 1.15)\n' \
  "$app_ms" "$bare_ms" "$(awk -v a="$app_ms" -v b="$bare_ms" 'BEGIN {printf "%.2f", a / b}')"
printf 'memory (PSS, all processes): lumra-desktop %d MiB, bare window %d MiB, ratio %s (goal <= 1.10)\n' \
  "$((app_kib / 1024))" "$((bare_kib / 1024))" "$(awk -v a="$app_kib" -v b="$bare_kib" 'BEGIN {printf "%.2f", a / b}')"
