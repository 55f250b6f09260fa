#!/usr/bin/env bash
# A private X display for window tests (Xvfb, no window manager) and, unless the caller brings its own, a private
# session bus with no service activation. Everything is stopped by its pid.
#
#   display.sh run <command...>   start both in a fresh folder, run the command with DISPLAY and
#                                 DBUS_SESSION_BUS_ADDRESS set, stop both, answer the command's status
#   display.sh start <dir>        start both; prints "DISPLAY=…" and "DBUS_SESSION_BUS_ADDRESS=…" lines
#   display.sh start-x <dir>      start the display only (the caller has a bus, e.g. the test keyring's)
#   display.sh stop <dir>         stop whatever was started in <dir>
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
READY_TRIES=200       # × 0.05 s
STOP_TRIES=100
SCREEN=${LUMRA_TEST_SCREEN:-1920x1080x24}

die() { echo "display.sh: $*" >&2; exit 1; }

running() {
  local pid=$1 state
  state=$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

stop_pid() {
  local file=$1 pid i
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  kill "$pid" 2>/dev/null || true
  for ((i = 0; i < STOP_TRIES; i++)); do running "$pid" || break; sleep 0.05; done
  running "$pid" && kill -9 "$pid" 2>/dev/null || true
  rm -f "$file"
}

start_x() {
  local dir=$1 i
  mkdir -p "$dir"
  # Xvfb picks a free display number itself and writes it to the descriptor.
  Xvfb -displayfd 3 -screen 0 "$SCREEN" -nolisten tcp -noreset 3>"$dir/display" >>"$dir/xvfb.log" 2>&1 </dev/null &
  echo $! >"$dir/xvfb.pid"
  for ((i = 0; i < READY_TRIES; i++)); do
    if [ -s "$dir/display" ] && DISPLAY=":$(tr -d '\n' <"$dir/display")" xdpyinfo >/dev/null 2>&1; then
      echo "DISPLAY=:$(tr -d '\n' <"$dir/display")"
      return 0
    fi
    running "$(cat "$dir/xvfb.pid")" || die "Xvfb exited (see $dir/xvfb.log)"
    sleep 0.05
  done
  die "Xvfb did not come up (see $dir/xvfb.log)"
}

start_bus() {
  echo "DBUS_SESSION_BUS_ADDRESS=$("$HERE/session-bus.sh" start "$1")"
}

stop_all() {
  stop_pid "$1/xvfb.pid"
  "$HERE/session-bus.sh" stop "$1"
}

absolute() { mkdir -p "$1" && (cd "$1" && pwd); }

case "${1:-}" in
  start) dir=$(absolute "${2:?dir}"); start_x "$dir"; start_bus "$dir" ;;
  start-x) start_x "$(absolute "${2:?dir}")" ;;
  stop) stop_all "${2:?dir}" ;;
  run)
    shift
    [ $# -gt 0 ] || die "run needs a command"
    dir=$(mktemp -d "${TMPDIR:-/tmp}/lumra-display.XXXXXX")
    trap 'stop_all "$dir"; rm -rf "$dir"' EXIT
    vars=$(start_x "$dir"; start_bus "$dir")
    status=0
    env $vars "$@" || status=$?
    exit "$status"
    ;;
  *) die "usage: display.sh run <command...> | start|start-x|stop <dir>" ;;
esac
