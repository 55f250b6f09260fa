#!/usr/bin/env bash
# Checks that a test run leaves the user's home as it found it: before the run it notes every file and folder
# under the places where the app, its capture tool and the test servers keep things (name, kind, size, time,
# mode); after the run it compares and names what changed. ctest runs both (CTestCustom.cmake).
#
#   home-guard.sh snapshot FILE   notes the places into FILE
#   home-guard.sh compare FILE    exit 1, naming each change, when they differ from FILE
set -euo pipefail

command=${1:-}
file=${2:-}
if [ -z "$command" ] || [ -z "$file" ]; then
  echo "usage: $0 snapshot|compare FILE" >&2
  exit 2
fi

# No home, nothing to protect.
[ -n "${HOME:-}" ] && [ -d "$HOME" ] || exit 0

places=(
  .lumra-aec.log
  .local/share/lumra .local/share/com.lumra.desktop .local/share/keyrings .local/share/applications
  .config/lumra .config/autostart .config/pulse .config/pipewire .config/mimeapps.list
  .cache/lumra .cache/com.lumra.desktop
  .local/state/wireplumber
  Downloads
)

note() {
  local place
  for place in "${places[@]}"; do
    if [ -e "$HOME/$place" ] || [ -L "$HOME/$place" ]; then
      find "$HOME/$place" -printf '%p %y %s %T@ %m\n' 2>/dev/null | LC_ALL=C sort
    else
      echo "$HOME/$place absent"
    fi
  done
}

case "$command" in
  snapshot)
    mkdir -p "$(dirname "$file")"
    note > "$file"
    ;;
  compare)
    if [ ! -f "$file" ]; then
      echo "home-guard: no snapshot in $file" >&2
      exit 1
    fi
    if ! changes=$(note | diff "$file" -); then
      {
        echo "home-guard: the tests changed the user's home ($HOME); lines with < are as it was, > as it is now:"
        echo "$changes" | grep '^[<>]'
        echo "home-guard: (a program run by hand meanwhile that writes there shows up here too)"
      } >&2
      exit 1
    fi
    ;;
  *)
    echo "usage: $0 snapshot|compare FILE" >&2
    exit 2
    ;;
esac
