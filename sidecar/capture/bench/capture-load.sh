#!/usr/bin/env bash
# Records both sources for a while on a private sound server while busy loops load every core, then prints
# the samples each track lost against the wall clock and the recorder's CPU use.
#
#   capture-load.sh <lumra-capture> [seconds]      (default 600)
#   LOAD_PROCS (default: number of cores) busy loops at nice LOAD_NICE (default 10)
set -euo pipefail

bin=$(realpath "$1")
seconds=${2:-600}
procs=${LOAD_PROCS:-$(nproc)}
niceness=${LOAD_NICE:-10}
repo=$(cd "$(dirname "$0")/../../.." && pwd)
server="$repo/scripts/testenv/pulse-server.sh"
rate=48000
tolerance_ms=100  # start and stop are observed by polling: differences below this are measurement noise

dir=$(mktemp -d /tmp/lumra-load-XXXXXX)
# shellcheck source=live-recording.sh
. "$(dirname "$0")/live-recording.sh"
loaders=()
cleanup() {
  for pid in "${loaders[@]}"; do kill "$pid" 2>/dev/null || true; done
  live_stop
  rm -rf "$dir"
}
trap cleanup EXIT

live_start_server
live_record
ticks() { awk '{print $14 + $15}' "/proc/$capture_pid/stat"; }
t0=$(date +%s.%N)
c0=$(ticks)
for _ in $(seq 1 "$procs"); do
  nice -n "$niceness" sh -c 'while :; do :; done' &
  loaders+=($!)
done

sleep "$seconds"

c1=$(ticks)
t1=$(date +%s.%N)
for pid in "${loaders[@]}"; do kill "$pid" 2>/dev/null || true; done
loaders=()
live_finish

sys=$(sed -n 's/.*sys: \([0-9]*\) frames.*/\1/p' "$dir/err")
mic=$(sed -n 's/.*mic: \([0-9]*\) frames.*/\1/p' "$dir/err")
hz=$(getconf CLK_TCK)
awk -v t0="$t0" -v t1="$t1" -v c0="$c0" -v c1="$c1" -v hz="$hz" -v sys="$sys" -v mic="$mic" -v rate="$rate" \
    -v tol="$tolerance_ms" -v procs="$procs" -v niceness="$niceness" 'BEGIN {
  wall = t1 - t0
  expected = wall * rate
  printf "recorded %.1f s under %d busy loops (nice %d)\n", wall, procs, niceness
  for (i = 0; i < 2; i++) {
    name = i == 0 ? "sys" : "mic"; got = i == 0 ? sys : mic
    short = expected - got; ms = short / rate * 1000
    lost = ms > tol ? short : 0
    printf "%s: %d samples, wall clock %.0f, difference %+.0f samples (%+.1f ms) -> lost samples: %d\n", name, got, expected, -short, -ms, lost
  }
  printf "sidecar CPU while recording: %.2f %% of one core\n", (c1 - c0) / hz / wall * 100
}'
