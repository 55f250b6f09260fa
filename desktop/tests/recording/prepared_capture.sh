#!/usr/bin/env bash
# Stands in for lumra-capture in the one-hour benchmark, installed as the app's capture tool in a private tree.
# A recording run (first argument the output path) does not listen to the sound server: it puts the prepared
# journal of a long meeting in place as the run's own journal (a hard link, so it is there at once), waits for
# the app's stop signal like the tool, then lets the real tool finish the recording from that journal. What the
# app sees from Stop on is what a long capture would do: the tool writes the three files of the whole meeting
# and exits 0. Every other run (device listings) is the real tool's.
#
# Environment: LUMRA_BENCH_CAPTURE (the real lumra-capture), LUMRA_BENCH_JOURNAL (the prepared journal).
set -euo pipefail
real=${LUMRA_BENCH_CAPTURE:?}
case "${1:-}" in
  -* | "") exec "$real" "$@" ;;
esac
out=$1
journal="${out%.wav}.journal"
ln "${LUMRA_BENCH_JOURNAL:?}" "$journal" 2>/dev/null || cp "$LUMRA_BENCH_JOURNAL" "$journal"
stopped=""
trap 'stopped=1' TERM INT HUP
# A signal ends the wait at once; the app going away (as the tool would notice) ends the run.
while [ -z "$stopped" ]; do
  kill -0 "$PPID" 2>/dev/null || exit 1
  sleep 1 &
  sleeper=$!
  wait "$sleeper" || true
done
kill "$sleeper" 2>/dev/null || true
exec "$real" --recover "$out"
