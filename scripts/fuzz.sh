#!/usr/bin/env bash
# Fuzzes the WAV reader with libFuzzer (clang-14) in its own build directory.
#   scripts/fuzz.sh --short   a brief run, as part of the test command
#   scripts/fuzz.sh [SECONDS] a longer run on demand (default 600 s)
# Crashes are written to build-fuzz/findings/ and make the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
if [ "${1:-}" = "--short" ]; then
  seconds=20
elif [ -n "${1:-}" ]; then
  seconds=$1
fi

build=build-fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMRA_FUZZ=ON \
  -DLUMRA_BUILD_TESTS=OFF -DLUMRA_BUILD_BENCH=OFF -DLUMRA_BUILD_DESKTOP=OFF >/dev/null
cmake --build "$build" --target lumra_fuzz_read_wav -j "${JOBS:-$(nproc)}"

# Seeds: a minimal mono file, a stereo file with an odd chunk before the data, and an 8-bit one.
corpus="$build/corpus/read_wav"
findings="$build/findings"
mkdir -p "$corpus" "$findings"
printf 'RIFF\x30\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x80\xbb\x00\x00\x00\x77\x01\x00\x02\x00\x10\x00data\x04\x00\x00\x00\x00\x40\x00\xc0' \
  >"$corpus/seed-mono"
printf 'RIFF\x40\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x44\xac\x00\x00\x10\xb1\x02\x00\x04\x00\x10\x00LIST\x03\x00\x00\x00abc\x00data\x08\x00\x00\x00\xff\x7f\xff\x7f\x00\x80\x01\x00' \
  >"$corpus/seed-stereo"
printf 'RIFF\x30\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00\x40\x1f\x00\x00\x01\x00\x08\x00data\x04\x00\x00\x00\x01\x02\x03\x04' \
  >"$corpus/seed-8bit"

"$build/sidecar/lumra_fuzz_read_wav" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
  -dict=sidecar/fuzz/wav.dict -artifact_prefix="$findings/" -print_final_stats=1 "$corpus"
