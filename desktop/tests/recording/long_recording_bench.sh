#!/usr/bin/env bash
# Benchmark: a one-hour two-source recording from Stop to processing requested, in the real window against the
# stand-in (not a test; not part of the test command). It prints, for the time from the Stop click until the
# stand-in has the three stored files and the processing request:
#   - the longest pause of the app's main loop (goal <= 250 ms), measured by a probe preloaded into the app;
#   - the peak proportional set size (PSS) of the app and its web processes (goal <= 1.5 GB), the capture tool's
#     own peak beside it;
#   - the total time (goal <= 30 s), with where it went.
# The hour is not recorded live: the app's capture tool is prepared_capture.py, which makes a prepared journal
# of an hour (lumra-journal-fixture) the recording's own and, at Stop, has the real lumra-capture finish it into
# the three files, as a capture would after an hour. Everything after Stop is the app's real path.
#
#   long_recording_bench.sh [build dir] [app binary]
#     build dir (default build): where lumra-capture, lumra-journal-fixture and the probe are taken from, and
#       whose lumra-desktop-test is measured unless another app binary is given (an older build, say; it needs
#       a recordings folder and the same install layout, lib/lumra/lumra-capture beside bin/).
#     LUMRA_BENCH_MINUTES (default 60): the recording's length.
# Needs about 6 GB of free space in $TMPDIR for the journal, the files and the stand-in's copies.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../../.." && pwd)
BUILD=$(realpath "${1:-$ROOT/build}")
APP=$(realpath "${2:-$BUILD/desktop/shell/lumra-desktop-test}")
MINUTES=${LUMRA_BENCH_MINUTES:-60}
CAPTURE="$BUILD/sidecar/lumra-capture"
FIXTURE="$BUILD/sidecar/capture/bench/lumra-journal-fixture"
PROBE="$BUILD/desktop/shell/bench/liblumra_main_loop_probe.so"
for file in "$APP" "$CAPTURE" "$FIXTURE" "$PROBE"; do
  [ -f "$file" ] || { echo "missing $file: build lumra-desktop-test, lumra-capture, lumra-journal-fixture and lumra_main_loop_probe" >&2; exit 1; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/lumra-long-bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT

# A private install tree: the app in bin/, the stand-in capture tool where the app looks for lumra-capture.
mkdir -p "$dir/tree/bin" "$dir/tree/lib/lumra"
ln "$APP" "$dir/tree/bin/lumra-desktop-test" 2>/dev/null || cp "$APP" "$dir/tree/bin/lumra-desktop-test"
cp "$HERE/prepared_capture.py" "$dir/tree/lib/lumra/lumra-capture"
cat >"$dir/tree/bin/launch" <<SH
#!/bin/sh
LD_PRELOAD="$PROBE" exec "$dir/tree/bin/lumra-desktop-test" "\$@"
SH
chmod +x "$dir/tree/bin/launch"

echo "# preparing the journal of a $MINUTES-minute recording"
"$FIXTURE" "$dir/meeting.journal" "$MINUTES"

LUMRA_BENCH_CAPTURE="$CAPTURE" LUMRA_BENCH_JOURNAL="$dir/meeting.journal" LUMRA_BENCH_MINUTES="$MINUTES" \
  LUMRA_MAIN_LOOP_PROBE_LOG="$dir/main-loop.log" LUMRA_BENCH_APP="$APP" \
  LUMRA_E2E_ARTIFACTS="${LUMRA_E2E_ARTIFACTS:-$BUILD/long-recording-bench}" \
  "$HERE/run_recording_test.sh" "$dir/tree/bin/launch" "$HERE/long_recording_bench.mjs"
