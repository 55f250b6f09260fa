#!/usr/bin/env python3
"""Stands in for lumra-capture in the one-hour benchmark, installed as the app's capture tool in a private tree.

A recording run (first argument the output path) does not listen to the sound server: it puts the prepared
journal of a long meeting in place as the run's own journal (a hard link, so it is there at once), waits for the
app's stop signal like the tool, then becomes the real tool finishing the recording from that journal
(`--recover`, in this same process). What the app sees from Stop on is what a long capture would do: the tool
writes the three files of the whole meeting and exits 0. Every other run (device listings) is the real tool's.
The app starts the tool with the stop signals blocked, so they are waited for with sigtimedwait.

Environment: LUMRA_BENCH_CAPTURE (the real lumra-capture), LUMRA_BENCH_JOURNAL (the prepared journal).
"""
import os
import shutil
import signal
import sys

STOP_SIGNALS = {signal.SIGTERM, signal.SIGINT, signal.SIGHUP}

real = os.environ["LUMRA_BENCH_CAPTURE"]
if len(sys.argv) < 2 or sys.argv[1].startswith("-"):
    os.execv(real, [real, *sys.argv[1:]])

out = sys.argv[1]
journal = (out[:-4] if out.endswith(".wav") else out) + ".journal"
try:
    os.link(os.environ["LUMRA_BENCH_JOURNAL"], journal)
except OSError:
    shutil.copyfile(os.environ["LUMRA_BENCH_JOURNAL"], journal)

signal.pthread_sigmask(signal.SIG_BLOCK, STOP_SIGNALS)
parent = os.getppid()
# The app going away (as the tool would notice) ends the run without files.
while signal.sigtimedwait(STOP_SIGNALS, 1.0) is None:
    if os.getppid() != parent:
        sys.exit(1)
os.execv(real, [real, "--recover", out])
