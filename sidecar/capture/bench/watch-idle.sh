#!/usr/bin/env bash
# The cost of `lumra-capture --watch` while nothing changes: it watches a private sound server (PulseAudio, or
# PipeWire with SERVER=pipewire) for a while and prints the CPU time it used, as a share of one core.
#
#   watch-idle.sh <lumra-capture> [seconds]      (default 60)
set -euo pipefail

bin=$(realpath "$1")
seconds=${2:-60}
repo=$(cd "$(dirname "$0")/../../.." && pwd)
server="$repo/scripts/testenv/${SERVER:-pulse}-server.sh"
ticks=$(getconf CLK_TCK)

dir=$(mktemp -d /tmp/lumra-watch-XXXXXX)
watch_pid=""
cleanup() {
  [ -n "$watch_pid" ] && kill "$watch_pid" 2>/dev/null || true
  "$server" stop "$dir/server" || true
  rm -rf "$dir"
}
trap cleanup EXIT

"$server" start "$dir/server" >/dev/null
eval "$("$server" env "$dir/server")"
export HOME="$dir"

"$bin" --watch >"$dir/watch.out" 2>"$dir/watch.err" &
watch_pid=$!
# Its start (the connection and the first picture) is no idle time.
sleep 1
cpu() { awk '{print $14 + $15}' "/proc/$watch_pid/stat"; }
before=$(cpu)
sleep "$seconds"
after=$(cpu)
lines=$(wc -l <"$dir/watch.out")
awk -v used="$((after - before))" -v ticks="$ticks" -v s="$seconds" -v lines="$lines" 'BEGIN {
  printf "watch idle: %.3f s CPU in %d s = %.3f %% of a core (%d lines printed)\n", used / ticks, s, 100 * used / ticks / s, lines
}'
