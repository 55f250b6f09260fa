#!/usr/bin/env bash
# The Debian package as a user gets it: its control data and files, lintian's verdict, its menu entry, AppStream
# data and documents, then (as root, as CI runs) installed with dpkg: the lumra: scheme names its desktop entry,
# icons of every size, manual pages and lumra-capture on the PATH are there, the installed program shows its page
# under a private display with the window class its entry names, and removing the package leaves nothing behind.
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
pulse_up=0
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  [ "$display_up" = 1 ] && "$ROOT/scripts/testenv/display.sh" stop "$work/display" || true
  [ "$pulse_up" = 1 ] && "$ROOT/scripts/testenv/pulse-server.sh" stop "$work/pulse" >/dev/null 2>&1 || true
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
ICON_SIZES="16 22 24 32 48 64 128 256 512"
expected=$(
  printf '%s\n' ./usr/bin/lumra-desktop ./usr/bin/lumra-capture ./usr/lib/lumra/lumra-capture \
    "./usr/share/applications/$ENTRY" ./usr/share/metainfo/com.lumra.desktop.metainfo.xml \
    ./usr/share/doc/$NAME/changelog.gz ./usr/share/doc/$NAME/copyright \
    ./usr/share/man/man1/lumra-desktop.1.gz ./usr/share/man/man1/lumra-capture.1.gz \
    ./usr/share/icons/hicolor/scalable/apps/com.lumra.desktop.svg \
    ./usr/share/icons/hicolor/symbolic/apps/com.lumra.desktop-symbolic.svg
  for size in $ICON_SIZES; do echo "./usr/share/icons/hicolor/${size}x$size/apps/com.lumra.desktop.png"; done |
    sort)
expected=$(sort <<<"$expected")
contents=$(dpkg-deb --contents "$deb")
files=$(awk '$1 !~ /^d/ {print $6}' <<<"$contents" | sort)
[ "$files" = "$expected" ] || fail "unexpected contents:"$'\n'"$(diff <(echo "$expected") <(echo "$files"))"
if awk '{print $2}' <<<"$contents" | grep -vqx root/root; then fail "files not owned by root"; fi
grep -q '^l.* \./usr/bin/lumra-capture -> \.\./lib/lumra/lumra-capture$' <<<"$contents" ||
  fail "/usr/bin/lumra-capture is not a link to the app's own copy"

# Lintian: no error and no warning (what it only notes is listed, see packaging/CMakeLists.txt).
lintian_report=$(lintian --fail-on error,warning --info --display-info "$deb" 2>&1) ||
  fail "lintian:"$'\n'"$lintian_report"
step "lintian: no errors or warnings ($(grep -c '^I: ' <<<"$lintian_report" || true) notes)"

dpkg-deb -x "$deb" "$work/unpacked"
entry=$work/unpacked/usr/share/applications/$ENTRY
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop entry is not valid: $report"
[ -z "$report" ] || fail "desktop-file-validate complains: $report"
grep -qx 'Exec=/usr/bin/lumra-desktop %u' "$entry" || fail "Exec does not start /usr/bin/lumra-desktop: $(grep ^Exec= "$entry")"
grep -qx 'MimeType=x-scheme-handler/lumra;' "$entry" || fail "desktop entry does not claim lumra: links"
grep -qx 'GenericName=Meeting recorder' "$entry" || fail "no generic name: $(grep ^GenericName= "$entry")"
for action in 'start-recording --record' 'stop-recording --stop'; do
  sed -n "/^\[Desktop Action ${action% *}\]/,/^\[/p" "$entry" | grep -qx "Exec=/usr/bin/lumra-desktop ${action#* }" ||
    fail "the action ${action% *} does not run lumra-desktop ${action#* }"
done
for program in usr/bin/lumra-desktop usr/lib/lumra/lumra-capture; do
  file "$work/unpacked/$program" | grep -q ', stripped' || fail "$program is not stripped"
done

# What software centres read: valid, and the newest release (like the changelog's) is this version.
metainfo=$work/unpacked/usr/share/metainfo/com.lumra.desktop.metainfo.xml
report=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || fail "metainfo is not valid: $report"
release=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)
[ "$release" = "$version" ] || fail "the newest release in the metainfo is $release, the package is $version"
changelog=$(zcat "$work/unpacked/usr/share/doc/$NAME/changelog.gz" | head -n 1)
[[ "$changelog" == "$NAME ($version) "* ]] || fail "the changelog begins with: $changelog"
# Every library and font compiled into the interface has its copyright and licence in the copyright file.
copyright=$work/unpacked/usr/share/doc/$NAME/copyright
for dependency in $(node -e 'console.log(Object.keys(require(process.argv[1]).dependencies).join(" "))' \
  "$ROOT/ui/package.json"); do
  grep -q "ui/node_modules/$dependency/\*" "$copyright" || fail "the copyright file does not list $dependency"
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

# What the package put on the system: icons of every size, manual pages that open, the capture tool on the PATH.
for size in $ICON_SIZES; do
  found=$(file -b "/usr/share/icons/hicolor/${size}x$size/apps/com.lumra.desktop.png" 2>&1)
  [[ "$found" == "PNG image data, $size x $size,"* ]] || fail "icon ${size}x$size: $found"
done
for page in lumra-desktop lumra-capture; do
  text=$(MANWIDTH=80 man -l "/usr/share/man/man1/$page.1.gz" 2>&1) || fail "man -l $page: $text"
  grep -q "^NAME" <<<"$text" || fail "manual page $page has no NAME section"
done
[ "$(command -v lumra-capture)" = /usr/bin/lumra-capture ] || fail "lumra-capture is not found on the PATH"
output=$(cd "$work" && lumra-capture --self-test 2>&1) || fail "lumra-capture from the PATH failed: $output"
step "icons, manual pages and lumra-capture on the PATH are in place"

# The installed program under a private display and bus, with a private sound server, shows the interface.
vars=$("$ROOT/scripts/testenv/display.sh" start "$work/display")
display_up=1
export $vars
mkdir -p "$work/pulse"
"$ROOT/scripts/testenv/pulse-server.sh" start "$work/pulse" >/dev/null
pulse_up=1
eval "$("$ROOT/scripts/testenv/pulse-server.sh" env "$work/pulse")"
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
# Desktops match a window to its menu entry by the window's class.
window_id=$(timeout "$X_TOOL_SECONDS" xwininfo -root -tree | awk '/^ +0x[0-9a-f]+ "Lumra": \(/ {print $1; exit}')
wm_class=$(timeout "$X_TOOL_SECONDS" xprop -id "$window_id" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = //p')
wm_entry=$(sed -n 's/^StartupWMClass=//p' "/usr/share/applications/$ENTRY")
[[ "$wm_class" == *", \"$wm_entry\"" ]] || fail "the window's class is $wm_class, the menu entry names $wm_entry"
# The screenshot kept for people to look at: once the interface's entrance animations have ended.
sleep 1
take_window_shot "$geometry" || fail "could not take the screenshot"
step "the installed program shows its page ($shot)"

# The menu entry's actions, as a desktop runs them: each hands its option to the running app, which starts and
# then stops a recording in its recordings folder.
action_exec() {
  sed -n "/^\[Desktop Action $1\]/,/^\[/p" "/usr/share/applications/$ENTRY" | sed -n 's/^Exec=//p'
}
recordings=$XDG_DATA_HOME/lumra/recordings
$(action_exec start-recording) >"$work/record.log" 2>&1 || fail "the Start recording action failed: $(cat "$work/record.log")"
for ((i = 0; i < 100; i++)); do compgen -G "$recordings/lumra-*.journal" >/dev/null && break; sleep 0.1; done
journal=$(compgen -G "$recordings/lumra-*.journal" | head -n 1) ||
  fail "Start recording did not start one: $(cat "$work/app.log")"
# A sound server's idle sink starts to deliver a moment after a recorder connects: wait for samples.
for ((i = 0; i < 100; i++)); do [ "$(stat -c %s "$journal" 2>/dev/null || echo 0)" -gt 65536 ] && break; sleep 0.1; done
$(action_exec stop-recording) >"$work/stop.log" 2>&1 || fail "the Stop recording action failed: $(cat "$work/stop.log")"
for ((i = 0; i < 200; i++)); do compgen -G "$recordings/lumra-*.journal" >/dev/null || break; sleep 0.1; done
! compgen -G "$recordings/lumra-*.journal" >/dev/null || fail "Stop recording did not finish it: $(cat "$work/app.log")"
compgen -G "$recordings/lumra-*[0-9].wav" >/dev/null || fail "no recording was written: $(cat "$work/app.log")"
step "the menu entry's actions start and stop a recording in the running app"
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
