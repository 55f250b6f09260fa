#!/usr/bin/env bash
# A private session bus for tests, with no service activation: nothing answers on it but what a test starts.
# Stopped by its pid.
#
#   session-bus.sh start <dir>   start it (socket, config, log and pid in <dir>); prints its address when it answers
#   session-bus.sh stop <dir>    stop the bus whose pid is saved in <dir>
set -euo pipefail

READY_TRIES=200       # × 0.05 s
STOP_TRIES=100

die() { echo "session-bus.sh: $*" >&2; exit 1; }

# Alive and not a zombie waiting to be collected.
running() {
  local pid=$1 state
  state=$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

start_bus() {
  local dir=$1 i address
  mkdir -p "$dir"
  address="unix:path=$dir/bus"
  cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>$address</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile >>"$dir/bus.log" 2>&1 </dev/null &
  echo $! >"$dir/bus.pid"
  for ((i = 0; i < READY_TRIES; i++)); do
    if DBUS_SESSION_BUS_ADDRESS=$address gdbus call --session --dest org.freedesktop.DBus \
      --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.GetId >/dev/null 2>&1; then
      echo "$address"
      return 0
    fi
    running "$(cat "$dir/bus.pid")" || die "dbus-daemon exited (see $dir/bus.log)"
    sleep 0.05
  done
  die "session bus did not come up (see $dir/bus.log)"
}

stop_bus() {
  local file=$1/bus.pid pid i
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  kill "$pid" 2>/dev/null || true
  for ((i = 0; i < STOP_TRIES; i++)); do running "$pid" || break; sleep 0.05; done
  running "$pid" && kill -9 "$pid" 2>/dev/null || true
  rm -f "$file"
}

case "${1:-}" in
  start) start_bus "$(mkdir -p "${2:?dir}" && cd "$2" && pwd)" ;;
  stop) stop_bus "${2:?dir}" ;;
  *) die "usage: session-bus.sh start|stop <dir>" ;;
esac
