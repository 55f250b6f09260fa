#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: the normal build, its Debian package, the same
# tests under AddressSanitizer + UndefinedBehaviorSanitizer, a short fuzzing run, and the interface's tests.
set -euo pipefail
cd "$(dirname "$0")/.."
export NO_COLOR=1

scripts/setup.sh
scripts/build-ui.sh

JOBS=${JOBS:-$(nproc)}

echo "== build (RelWithDebInfo)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$JOBS"
echo "== tests"
ctest --test-dir build --output-on-failure -j "$JOBS"
echo "== Debian package (built from this build, installed, started and removed again)"
deb=$(scripts/package.sh build)
packaging/tests/package_test.sh "$deb"

echo "== build (ASan + UBSan)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMRA_SANITIZE=ON -DLUMRA_BUILD_BENCH=OFF
cmake --build build-asan -j "$JOBS"
echo "== tests under sanitizers (end-to-end and long-recording tests run in the normal build only)"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$JOBS" -LE 'e2e|long'

if [ -x scripts/fuzz.sh ]; then
  echo "== short fuzzing run"
  scripts/fuzz.sh --short
fi

if [ -x scripts/test-ui.sh ]; then
  echo "== interface tests"
  scripts/test-ui.sh
fi
