#!/usr/bin/env bash
# The Debian package as a user gets it: its control data and files, then (as root, as CI runs) installed with
# dpkg: the lumra: scheme names its desktop entry, the installed program shows its page under a private display,
# and removing the package leaves nothing of it behind.
#
#   package_test.sh <package.deb>
# Screenshot: artifacts/package/installed-window.png. Without root only the package itself is inspected.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
deb=$(realpath "${1:?usage: package_test.sh <package.deb>}")
NAME=lumra-desktop
ENTRY=com.lumra.desktop.desktop
SHOT_DIR=$ROOT/artifacts/package
PAINT_SECONDS=60      # for the window to appear and paint
X_TOOL_SECONDS=20     # a screenshot or window query that takes longer is stopped (it would hold the display)
# Below the title strip (where the shell draws the window buttons), a page not yet painted is one flat colour;
# the interface's text and artwork give many.
TITLE_STRIP=48
MIN_PAINTED_COLOURS=32

work=$(mktemp -d "${TMPDIR:-/tmp}/lumra-package-test.XXXXXX")
installed=0
app_pid=""
display_up=0
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  [ "$display_up" = 1 ] && "$ROOT/scripts/testenv/display.sh" stop "$work/display" || true
  [ "$installed" = 1 ] && dpkg --purge "$NAME" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "package test: $*" >&2; exit 1; }
step() { echo "package test: $*"; }
field() { dpkg-deb --field "$deb" "$1"; }

# --- The package itself ---
version=$(sed -n 's/^project(lumra VERSION \([^ )]*\).*/\1/p' "$ROOT/CMakeLists.txt")
[ "$(field Package)" = "$NAME" ] || fail "package name is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version), the project's is $version"
depends=$(field Depends)
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libpulse0 libsoxr0 libsecret-1-0 libcurl4 libsodium23 libc6; do
  [[ ", $depends" == *", $lib "* || ", $depends," == *", $lib,"* ]] || fail "Depends lacks $lib: $depends"
done
[[ "$(field Recommends)" == *gnome-keyring* ]] || fail "a Secret Service provider is not recommended"
control=$(dpkg-deb --info "$deb")
for script in postinst postrm; do
  grep -Eq "^ +[0-9]+ bytes, +[0-9]+ lines +\* +$script " <<<"$control" || fail "no executable $script"
done

# Exactly the app's files, owned by root.
expected="./usr/bin/lumra-desktop
./usr/lib/lumra/lumra-capture
./usr/share/applications/$ENTRY
./usr/share/icons/hicolor/128x128/apps/com.lumra.desktop.png
./usr/share/icons/hicolor/256x256/apps/com.lumra.desktop.png
./usr/share/icons/hicolor/32x32/apps/com.lumra.desktop.png
./usr/share/icons/hicolor/scalable/apps/com.lumra.desktop.svg"
contents=$(dpkg-deb --contents "$deb")
files=$(awk '$1 !~ /^d/ {print $6}' <<<"$contents" | sort)
[ "$files" = "$expected" ] || fail "unexpected contents:"$'\n'"$files"
if awk '{print $2}' <<<"$contents" | grep -vqx root/root; then fail "files not owned by root"; fi

dpkg-deb -x "$deb" "$work/unpacked"
entry=$work/unpacked/usr/share/applications/$ENTRY
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop entry is not valid: $report"
[ -z "$report" ] || fail "desktop-file-validate complains: $report"
grep -qx 'Exec=/usr/bin/lumra-desktop %u' "$entry" || fail "Exec does not start /usr/bin/lumra-desktop: $(grep ^Exec= "$entry")"
grep -qx 'MimeType=x-scheme-handler/lumra;' "$entry" || fail "desktop entry does not claim lumra: links"
for program in usr/bin/lumra-desktop usr/lib/lumra/lumra-capture; do
  file "$work/unpacked/$program" | grep -q ', stripped' || fail "$program is not stripped"
done
step "package ok: $(stat -c %s "$deb") bytes; Depends: $depends"

if [ "$(id -u)" -ne 0 ]; then
  step "not root: installing the package skipped"
  exit 0
fi

# --- Installed ---
if dpkg-query -W -f='${Status}' "$NAME" 2>/dev/null | grep -q installed; then
  fail "$NAME is already installed; remove it first (dpkg --purge $NAME)"
fi
for path in $files; do
  [ ! -e "${path#.}" ] || fail "${path#.} exists before the install"
done
packaged_dirs=$(awk '$1 ~ /^d/ {print substr($6, 2)}' <<<"$contents" | sed 's:/$::' | grep .)

installed=1
dpkg -i "$deb" >"$work/dpkg-install.log" 2>&1 || fail "dpkg -i failed: $(cat "$work/dpkg-install.log")"
[ "$(dpkg-query -W -f='${Status}' "$NAME")" = "install ok installed" ] || fail "not installed after dpkg -i"

# A user with no choices of their own: the scheme handler comes from the system's desktop entries.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
unset XDG_DATA_DIRS XDG_CONFIG_DIRS XDG_CURRENT_DESKTOP DESKTOP_SESSION WAYLAND_DISPLAY
handler=$(xdg-mime query default x-scheme-handler/lumra)
[ "$handler" = "$ENTRY" ] || fail "xdg-mime names '$handler' for lumra: links"
step "lumra: links open $handler"

# The installed program under a private display and bus shows the interface.
vars=$("$ROOT/scripts/testenv/display.sh" start "$work/display")
display_up=1
export $vars
/usr/bin/lumra-desktop >"$work/app.log" 2>&1 &
app_pid=$!
mkdir -p "$SHOT_DIR"
shot=$SHOT_DIR/installed-window.png

# The largest window titled Lumra, as a crop geometry of the screen.
window_geometry() {
  timeout "$X_TOOL_SECONDS" xwininfo -root -tree 2>/dev/null | awk '
    /^ +0x[0-9a-f]+ "Lumra": \(/ {
      split($(NF - 1), size, /[x+]/); split($NF, at, "+")
      if (size[1] * size[2] > best) { best = size[1] * size[2]; geometry = size[1] "x" size[2] "+" at[2] "+" at[3] }
    }
    END { if (best) print geometry }'
}

# The whole screen (a single window can leave the tool waiting), cropped to the window.
take_window_shot() {
  timeout "$X_TOOL_SECONDS" import -window root "$work/screen.png" 2>/dev/null &&
    convert "$work/screen.png" -crop "$1" +repage "$shot"
}

page_colours() { convert "$shot" -crop "+0+$TITLE_STRIP" +repage -format %k info: 2>/dev/null || echo 0; }

painted=0
deadline=$((SECONDS + PAINT_SECONDS))
while [ "$SECONDS" -lt "$deadline" ]; do
  kill -0 "$app_pid" 2>/dev/null || fail "the installed program exited: $(cat "$work/app.log")"
  geometry=$(window_geometry)
  if [ -n "$geometry" ] && take_window_shot "$geometry" && [ "$(page_colours)" -ge "$MIN_PAINTED_COLOURS" ]; then
    painted=1
    break
  fi
  sleep 0.25
done
[ "$painted" = 1 ] || fail "the installed program's window did not show its page: $(cat "$work/app.log")"
# The screenshot kept for people to look at: once the interface's entrance animations have ended.
sleep 1
take_window_shot "$geometry" || fail "could not take the screenshot"
step "the installed program shows its page ($shot)"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""

# --- Removed: nothing of it is left ---
dpkg --purge "$NAME" >"$work/dpkg-purge.log" 2>&1 || fail "dpkg --purge failed: $(cat "$work/dpkg-purge.log")"
installed=0
! dpkg-query -W -f='${Status}' "$NAME" 2>/dev/null | grep -q installed || fail "still installed after purge"
for path in $files; do
  [ ! -e "${path#.}" ] || fail "${path#.} is left after removal"
done
for dir in $packaged_dirs; do
  [ ! -d "$dir" ] || dpkg -S "$dir" >/dev/null 2>&1 || fail "folder $dir is left after removal"
done
if compgen -G "/var/lib/dpkg/info/$NAME.*" >/dev/null; then fail "dpkg still keeps $NAME's scripts"; fi
if grep -qs "$ENTRY" /usr/share/applications/mimeinfo.cache; then fail "mimeinfo.cache still names $ENTRY"; fi
if grep -aqs com.lumra.desktop /usr/share/icons/hicolor/icon-theme.cache; then fail "the icon cache still has the icon"; fi
[ -z "$(xdg-mime query default x-scheme-handler/lumra)" ] || fail "lumra: links still have a handler"
step "removed without a trace"
