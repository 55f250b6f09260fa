#!/usr/bin/env bash
# `cmake --install` lays the app out as the backend and the desktop expect: the program in bin/, the capture tool
# in lib/lumra (the resource folder the backend looks in) and on the PATH as a link to it, a valid desktop entry
# for the lumra: scheme that starts the program under the prefix installed to (not the configured one), icons of
# every size in the logo's colours, valid AppStream data and manual pages that open.
#
#   install_layout.sh <build dir>
set -euo pipefail
build=${1:?usage: install_layout.sh <build dir>}
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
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
  check_icons "$prefix/share/icons/hicolor"
  [ "$(readlink -f "$prefix/bin/lumra-capture")" = "$(readlink -f "$prefix/lib/lumra/lumra-capture")" ] ||
    fail "bin/lumra-capture does not lead to the app's own lib/lumra/lumra-capture"
  appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/com.lumra.desktop.metainfo.xml" \
    >"$work/appstream.log" 2>&1 || fail "metainfo is not valid: $(cat "$work/appstream.log")"
  for page in lumra-desktop lumra-capture; do
    MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1.gz" 2>"$work/man.log" | grep -q "^NAME" ||
      fail "manual page $page does not open: $(cat "$work/man.log")"
  done
}

# Every size a desktop asks for, each a PNG of that size, plus the scalable and the symbolic icon.
check_icons() {
  local hicolor=$1 size found
  for size in 16 22 24 32 48 64 128 256 512; do
    found=$(file -b "$hicolor/${size}x$size/apps/com.lumra.desktop.png" 2>&1)
    [[ "$found" == "PNG image data, $size x $size,"* ]] || fail "icon ${size}x$size: $found"
  done
  for icon in scalable/apps/com.lumra.desktop.svg symbolic/apps/com.lumra.desktop-symbolic.svg; do
    [ -s "$hicolor/$icon" ] || fail "icon $icon missing"
  done
}

# The icon wears the colours of the logo the interface shows (its tile and its wave, design tokens of the page).
label="icon colours"
logo_colours=$(sed -n 's/^ *--color-logo-\(tile\|wave\): *\(#[0-9a-fA-F]*\);.*/\1 \2/p' "$ROOT/ui/src/styles/tokens.css" |
  sort -u | tr 'A-F' 'a-f')
icon_colours=$(grep -o 'id="\(tile\|wave\)"[^>]*fill="#[0-9a-fA-F]*"' "$ROOT/desktop/shell/icons/lumra.svg" | sort -u |
  sed 's/id="\([a-z]*\)".*fill="\(#[0-9a-fA-F]*\)"/\1 \2/' | tr 'A-F' 'a-f')
[ "$(wc -l <<<"$logo_colours")" = 2 ] || fail "cannot read the logo's colours from tokens.css: $logo_colours"
[ "$icon_colours" = "$logo_colours" ] || fail "the icon's colours ($icon_colours) are not the logo's ($logo_colours)"

label=plain; check_prefix "$work/plain" "$work/plain/bin/lumra-desktop %u"
label="with a space"; check_prefix "$work/my apps" "\"$work/my apps/bin/lumra-desktop\" %u"
label="with a quote"
if cmake --install "$build" --prefix "$work/it\"s" >"$work/refused.log" 2>&1; then
  fail "installed although the desktop entry cannot name that path"
fi
grep -q 'the desktop entry cannot name a program' "$work/refused.log" || fail "unclear refusal: $(cat "$work/refused.log")"
echo "install layout: ok"
