#!/usr/bin/env bash
# Builds the Debian package of the desktop app and prints its path (build output goes to standard error).
#
#   scripts/package.sh               installs what is needed, builds a release tree of its own in build-package/
#   scripts/package.sh <build dir>   packs an already configured build tree (the test command's)
#
# Install the result with `sudo apt install ./<path>` (apt also fetches the dependencies).
set -euo pipefail
cd "$(dirname "$0")/.."
exec 3>&1 1>&2

if [ $# -gt 0 ]; then
  build=$1
  [ -f "$build/CMakeCache.txt" ] || { echo "package.sh: $build is not a configured build tree" >&2; exit 1; }
else
  build=build-package
  scripts/setup.sh
  scripts/build-ui.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMRA_BUILD_TESTS=OFF -DLUMRA_BUILD_BENCH=OFF
fi

# The app embeds the interface when it is built; without it the package would carry the placeholder page.
ui_dist=$(sed -n 's/^LUMRA_UI_DIST:PATH=//p' "$build/CMakeCache.txt")
[ -f "$ui_dist/index.html" ] || { echo "package.sh: no built interface in $ui_dist (run scripts/build-ui.sh)" >&2; exit 1; }

cmake --build "$build" -j "${JOBS:-$(nproc)}" --target lumra-desktop lumra-capture lumra_icons lumra_man_pages \
  lumra_package_docs
(cd "$build" && cpack -G DEB) | tee "$build/cpack.log"
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$build/cpack.log")
[ -f "$deb" ] || { echo "package.sh: cpack named no package" >&2; exit 1; }
echo "$deb" >&3
