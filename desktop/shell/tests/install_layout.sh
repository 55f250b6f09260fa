#!/usr/bin/env bash
# `cmake --install` lays the app out as the backend and the desktop expect: the program in bin/, the capture tool
# in lib/lumra (the resource folder the backend looks in), a valid desktop entry for the lumra: scheme, and icons.
#
#   install_layout.sh <build dir>
set -euo pipefail
build=${1:?usage: install_layout.sh <build dir>}
prefix=$(mktemp -d "${TMPDIR:-/tmp}/lumra-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install layout: $*" >&2; exit 1; }
[ -x "$prefix/bin/lumra-desktop" ] || fail "bin/lumra-desktop missing"
[ -x "$prefix/lib/lumra/lumra-capture" ] || fail "lib/lumra/lumra-capture missing"
[ ! -e "$prefix/bin/lumra-desktop-test" ] || fail "the test build must not be installed"
entry="$prefix/share/applications/com.lumra.desktop.desktop"
[ -f "$entry" ] || fail "desktop entry missing"
desktop-file-validate "$entry" || fail "desktop entry is not valid"
grep -qx 'MimeType=x-scheme-handler/lumra;' "$entry" || fail "desktop entry does not claim lumra: links"
grep -q '^Exec=.*lumra-desktop %u$' "$entry" || fail "desktop entry does not pass the link"
for icon in 32x32/apps/com.lumra.desktop.png 128x128/apps/com.lumra.desktop.png 256x256/apps/com.lumra.desktop.png \
  scalable/apps/com.lumra.desktop.svg; do
  [ -s "$prefix/share/icons/hicolor/$icon" ] || fail "icon $icon missing"
done
echo "install layout: ok"
