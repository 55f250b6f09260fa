#!/usr/bin/env bash
# `cmake --install` lays the app out as the backend and the desktop expect: the program in bin/, the capture tool
# in lib/lumra (the resource folder the backend looks in), a valid desktop entry for the lumra: scheme that starts
# the program under the prefix installed to (not the configured one), and icons.
#
#   install_layout.sh <build dir>
set -euo pipefail
build=${1:?usage: install_layout.sh <build dir>}
work=$(mktemp -d "${TMPDIR:-/tmp}/lumra-install.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "install layout ($label): $*" >&2; exit 1; }

# A prefix, then the Exec line the entry must carry there (a path with a space is quoted).
check_prefix() {
  local prefix=$1 exec_line=$2 entry icon
  cmake --install "$build" --prefix "$prefix" >/dev/null
  [ -x "$prefix/bin/lumra-desktop" ] || fail "bin/lumra-desktop missing"
  [ -x "$prefix/lib/lumra/lumra-capture" ] || fail "lib/lumra/lumra-capture missing"
  [ ! -e "$prefix/bin/lumra-desktop-test" ] || fail "the test build must not be installed"
  entry="$prefix/share/applications/com.lumra.desktop.desktop"
  [ -f "$entry" ] || fail "desktop entry missing"
  desktop-file-validate "$entry" || fail "desktop entry is not valid"
  grep -qx 'MimeType=x-scheme-handler/lumra;' "$entry" || fail "desktop entry does not claim lumra: links"
  grep -qxF "Exec=$exec_line" "$entry" || fail "expected Exec=$exec_line, found $(grep '^Exec=' "$entry")"
  grep -qxF "TryExec=$prefix/bin/lumra-desktop" "$entry" || fail "TryExec does not name the installed program"
  for icon in 32x32/apps/com.lumra.desktop.png 128x128/apps/com.lumra.desktop.png \
    256x256/apps/com.lumra.desktop.png scalable/apps/com.lumra.desktop.svg; do
    [ -s "$prefix/share/icons/hicolor/$icon" ] || fail "icon $icon missing"
  done
}

label=plain; check_prefix "$work/plain" "$work/plain/bin/lumra-desktop %u"
label="with a space"; check_prefix "$work/my apps" "\"$work/my apps/bin/lumra-desktop\" %u"
label="with a quote"
if cmake --install "$build" --prefix "$work/it\"s" >"$work/refused.log" 2>&1; then
  fail "installed although the desktop entry cannot name that path"
fi
grep -q 'the desktop entry cannot name a program' "$work/refused.log" || fail "unclear refusal: $(cat "$work/refused.log")"
echo "install layout: ok"
