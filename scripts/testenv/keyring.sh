#!/usr/bin/env bash
# A private Secret Service for tests: a session bus of our own (no service activation, so nothing but our
# keyring can answer) and an unlocked gnome-keyring-daemon, both stopped by their pids.
#
#   keyring.sh run <command...>     start in a fresh folder, run the command with the bus in its environment
#                                   (LUMRA_KEYRING_DIR names the folder), stop everything, answer its status
#   keyring.sh start <dir>          start both; prints the bus address
#   keyring.sh restart-keyring <dir>  stop the keyring daemon and start it again on the same stored keyrings
#   keyring.sh stop-keyring|start-keyring <dir>   the two halves of that, the bus staying up
#   keyring.sh freeze-keyring|thaw-keyring <dir>  stop and continue the daemon (SIGSTOP/SIGCONT): a hung keyring
#   keyring.sh lock <dir>           lock the login collection
#   keyring.sh stop <dir>           stop both
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
READY_TRIES=100       # × 0.05 s
STOP_TRIES=100

die() { echo "keyring.sh: $*" >&2; exit 1; }

bus_address() { echo "unix:path=$1/bus"; }

# The environment of every daemon and tool here; no display, so nothing can ever show an unlock prompt.
env_for() {
  local dir=$1
  ENV_CMD=(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime"
    XDG_DATA_HOME="$dir/home/.local/share" XDG_CONFIG_HOME="$dir/home/.config"
    DBUS_SESSION_BUS_ADDRESS="$(bus_address "$dir")")
}

in_env() {
  env_for "$1"; shift
  "${ENV_CMD[@]}" "$@"
}

# Alive and not a zombie waiting to be collected.
running() {
  local pid=$1 state
  state=$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1) || return 1
  [ -n "$state" ] || return 1
  [ "$state" != Z ]
}

stop_pid() {
  local file=$1 pid i
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  kill "$pid" 2>/dev/null || true
  kill -CONT "$pid" 2>/dev/null || true  # a frozen daemon acts on SIGTERM only once it runs again
  for ((i = 0; i < STOP_TRIES; i++)); do running "$pid" || break; sleep 0.05; done
  running "$pid" && kill -9 "$pid" 2>/dev/null || true
  rm -f "$file"
}

collection_locked() {
  in_env "$1" gdbus call --session --dest org.freedesktop.secrets \
    --object-path /org/freedesktop/secrets/collection/login \
    --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked 2>/dev/null
}

start_keyring() {
  local dir=$1 i
  # Every byte on standard input is the password; the same one unlocks the stored keyring after a restart.
  env_for "$dir"
  # A simple command put in the background: $! is the daemon itself (env execs it), so it can be stopped by pid.
  "${ENV_CMD[@]}" gnome-keyring-daemon --foreground --unlock --components=secrets \
    <"$dir/password" >>"$dir/keyring.log" 2>&1 &
  echo $! >"$dir/keyring.pid"
  for ((i = 0; i < READY_TRIES; i++)); do
    [ "$(collection_locked "$dir")" = "(<false>,)" ] && return 0
    sleep 0.05
  done
  die "keyring did not come up unlocked (see $dir/keyring.log)"
}

start_all() {
  local dir=$1
  mkdir -p "$dir/home" "$dir/runtime"
  chmod 700 "$dir" "$dir/runtime"
  [ -f "$dir/password" ] || (umask 077 && head -c 24 /dev/urandom | base64 | tr -d '\n' >"$dir/password")
  "$HERE/session-bus.sh" start "$dir" >/dev/null
  start_keyring "$dir"
  bus_address "$dir"
}

stop_all() {
  stop_pid "$1/keyring.pid"
  "$HERE/session-bus.sh" stop "$1"
}

lock_login() {
  in_env "$1" gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.Lock "['/org/freedesktop/secrets/collection/login']" >/dev/null
}

case "${1:-}" in
  start) start_all "${2:?dir}" ;;
  stop) stop_all "${2:?dir}" ;;
  restart-keyring) stop_pid "${2:?dir}/keyring.pid"; start_keyring "$2" ;;
  stop-keyring) stop_pid "${2:?dir}/keyring.pid" ;;
  start-keyring) start_keyring "${2:?dir}" ;;
  freeze-keyring) kill -STOP "$(cat "${2:?dir}/keyring.pid")" ;;
  thaw-keyring) kill -CONT "$(cat "${2:?dir}/keyring.pid")" ;;
  lock) lock_login "${2:?dir}" ;;
  run)
    shift
    [ $# -gt 0 ] || die "run needs a command"
    dir=$(mktemp -d "${TMPDIR:-/tmp}/lumra-keyring.XXXXXX")
    trap 'stop_all "$dir"; rm -rf "$dir"' EXIT
    start_all "$dir" >/dev/null
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS="$(bus_address "$dir")" \
      LUMRA_KEYRING_DIR="$dir" LUMRA_KEYRING_SCRIPT="$0" "$@" || status=$?
    exit "$status"
    ;;
  *) die "usage: keyring.sh run <command...> | start|stop|restart-keyring|lock <dir>" ;;
esac
