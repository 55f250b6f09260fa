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
players=()
capture_pid=""
cleanup() {
  for pid in "${players[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "$capture_pid" ] && kill -KILL "$capture_pid" 2>/dev/null || true
  "$server" stop "$dir/pulse" || true
  rm -rf "$dir"
}
trap cleanup EXIT

"$server" start "$dir/pulse" >/dev/null
eval "$("$server" env "$dir/pulse")"
export HOME="$dir"

# Ten seconds of a tone to keep both the output and the microphone busy.
python3 - "$dir/tone.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)
    w.writeframes(b"".join(struct.pack("<h", int(6000 * math.sin(2 * math.pi * 330 * i / 48000))) for i in range(480000)))
PY

"$bin" "$dir/rec.wav" 2>"$dir/err" &
capture_pid=$!
for _ in $(seq 1 200); do
  grep -q 'format\[system\]' "$dir/err" && grep -q 'format\[mic\]' "$dir/err" && break
  sleep 0.05
done
grep -q 'format\[system\]' "$dir/err" || { echo "no system audio arrived"; cat "$dir/err"; exit 1; }

for device in speakers mic_feed; do
  (
    child=""
    trap '[ -n "$child" ] && kill "$child" 2>/dev/null; exit 0' TERM
    while :; do
      paplay --device="$device" "$dir/tone.wav" &
      child=$!
      wait "$child" || true
    done
  ) &
  players+=($!)
done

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

for pid in "${players[@]}"; do kill "$pid" 2>/dev/null || true; done
players=()
t0=$(date +%s.%N)
kill -TERM "$capture_pid"
wait "$capture_pid"
capture_pid=""
t1=$(date +%s.%N)
echo "finish after SIGTERM: $(echo "$t1 - $t0" | bc -l | cut -c1-5) s"
grep -E 'frames|aec\]' "$dir/err" | sed 's/^lumra-capture: //'
