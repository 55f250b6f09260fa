#!/usr/bin/env bash
# Records both sources on a private sound server for a while (a tone playing into the output and into the
# microphone) and prints the recorder's resident memory as it goes: anonymous (what the goal counts) and all
# resident memory, every `interval` seconds, then how long the finish took.
#
#   capture-rss.sh <lumra-capture> [seconds] [interval]      (default 3600 s, every 60 s)
set -euo pipefail

bin=$(realpath "$1")
seconds=${2:-3600}
interval=${3:-60}
repo=$(cd "$(dirname "$0")/../../.." && pwd)
server="$repo/scripts/testenv/pulse-server.sh"

dir=$(mktemp -d /tmp/lumra-rss-XXXXXX)
# shellcheck source=live-recording.sh
. "$(dirname "$0")/live-recording.sh"
cleanup() {
  live_stop
  rm -rf "$dir"
}
trap cleanup EXIT

live_start_server
live_record

field() { awk -v key="$1:" '$1 == key { printf "%.1f", $2 / 1024 }' "/proc/$capture_pid/status"; }
echo "minute,anonymous MiB,resident MiB,journal MiB"
start=$(date +%s)
for ((t = 0; t <= seconds; t += interval)); do
  now=$(date +%s)
  [ $((now - start)) -lt "$t" ] && sleep $((t - (now - start)))
  journal=$(stat -c %s "$dir/rec.journal" 2>/dev/null || echo 0)
  printf "%.1f,%s,%s,%.0f\n" "$(echo "$t / 60" | bc -l)" "$(field RssAnon)" "$(field VmRSS)" \
    "$(echo "$journal / 1048576" | bc -l)"
done

t0=$(date +%s.%N)
live_finish
t1=$(date +%s.%N)
echo "finish after SIGTERM: $(echo "$t1 - $t0" | bc -l | cut -c1-5) s"
grep -E 'frames|aec\]' "$dir/err" | sed 's/^lumra-capture: //'
