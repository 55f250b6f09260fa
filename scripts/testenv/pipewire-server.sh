#!/usr/bin/env bash
# A private PipeWire sound server with its Pulse server for tests: never the user's own. Everything lives under
# one directory, with a session bus of its own (scripts/testenv/session-bus.sh).
#
#   pipewire-server.sh start DIR   starts it, waits until the Pulse server answers with the test devices, prints
#                                  the pid of the Pulse server (all pids saved in DIR/pipewire.pids)
#   pipewire-server.sh stop DIR    stops the processes whose pids are saved there, in reverse order, and the bus
#   pipewire-server.sh env DIR     prints the environment a client needs (export lines)
#
# Devices, as pulse-server.sh makes them: "speakers" (default output, built-in), "headphones" (a second output),
# "mic_feed" (a helper output: what is played into it comes out of the "internal_mic" source, mono, the default
# input), and a Bluetooth-looking headset pair "bluez_sink.headset" / "bluez_source.headset". Unlike PulseAudio,
# PipeWire runs every virtual source at its graph's rate (48000 Hz): a remapped source made to run at 44100 Hz
# never delivers a sample here.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=pulse-client-env.sh
. "$here/pulse-client-env.sh"
command=${1:-}
dir=${2:-}
if [ -z "$command" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop|env DIR" >&2
  exit 2
fi

READY_TRIES=200 # × 0.05 s
STOP_TRIES=100

client_env() {
  pulse_client_env "$1" runtime/pulse/native
}

# Alive and not a zombie waiting to be collected.
running() {
  local pid=$1 state
  state=$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# Starts one program of the server in the background, its pid appended to the pid file.
launch() {
  local root=$1 name=$2
  shift 2
  "$@" </dev/null >>"$root/$name.log" 2>&1 &
  echo "$!" >>"$root/pipewire.pids"
  echo "$!"
}

wait_for() {
  local what=$1 pid=$2 i
  shift 2
  for ((i = 0; i < READY_TRIES; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    running "$pid" || break
    sleep 0.05
  done
  give_up "$what did not come up"
}

# PipeWire makes a module's devices after load-module has answered: each step waits for what the next needs.
load_outputs() {
  pactl load-module module-null-sink sink_name=speakers format=float32le rate=48000 channels=2 \
    sink_properties="'device.description=Speakers device.form_factor=internal device.bus=pci'" &&
    pactl load-module module-null-sink sink_name=headphones format=float32le rate=48000 channels=2 \
      sink_properties="'device.description=Headphones device.bus=usb'" &&
    pactl load-module module-null-sink sink_name=mic_feed format=float32le rate=44100 channels=1 \
      sink_properties="'device.description=MicFeed'" &&
    pactl load-module module-null-sink sink_name=bluez_sink.headset format=float32le rate=48000 channels=1 \
      sink_properties="'device.description=Headset device.bus=bluetooth device.api=bluez'"
}

load_inputs() {
  pactl load-module module-remap-source source_name=internal_mic master=mic_feed.monitor format=float32le \
    rate=44100 channels=1 \
    source_properties="'device.description=InternalMic device.form_factor=internal device.bus=pci'" &&
    pactl load-module module-remap-source source_name=bluez_source.headset master=bluez_sink.headset.monitor \
      format=float32le rate=48000 channels=1 \
      source_properties="'device.description=HeadsetMic device.bus=bluetooth device.api=bluez'"
}

sources_listed() {
  local listed name
  listed=$(pactl list short sources) || return 1
  for name in "$@"; do
    printf '%s\n' "$listed" | cut -f2 | grep -qxF "$name" || return 1
  done
}

defaults_set() {
  pactl set-default-sink speakers && pactl set-default-source internal_mic &&
    [ "$(pactl get-default-sink)" = speakers ] && [ "$(pactl get-default-source)" = internal_mic ]
}

give_up() {
  echo "pipewire-server.sh: $1 (logs in $root)" >&2
  stop_all "$root"
  exit 1
}

stop_all() {
  local root=$1 pid pids i
  if [ -f "$root/pipewire.pids" ]; then
    pids=$(tac "$root/pipewire.pids")
    for pid in $pids; do
      running "$pid" || continue
      kill "$pid" 2>/dev/null || true
      for ((i = 0; i < STOP_TRIES; i++)); do running "$pid" || break; sleep 0.05; done
      running "$pid" && kill -9 "$pid" 2>/dev/null || true
    done
    rm -f "$root/pipewire.pids"
  fi
  "$here/session-bus.sh" stop "$root/bus"
}

case "$command" in
  start)
    mkdir -p "$dir"
    root=$(cd "$dir" && pwd)
    # A socket or pid list left by an earlier run in this directory belongs to no server of ours.
    rm -rf "$root/runtime" "$root/pipewire.pids"
    mkdir -p "$root/runtime" "$root/state" "$root/config" "$root/home"
    chmod 700 "$root/runtime"
    eval "$(client_env "$root")"
    export HOME="$root/home" XDG_STATE_HOME="$root/state"
    DBUS_SESSION_BUS_ADDRESS=$("$here/session-bus.sh" start "$root/bus")
    export DBUS_SESSION_BUS_ADDRESS
    # Never a PipeWire named by the caller's environment: only the one in this directory.
    unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR
    pw=$(launch "$root" pipewire pipewire)
    wait_for "pipewire" "$pw" test -S "$root/runtime/pipewire-0"
    wp=$(launch "$root" wireplumber wireplumber)
    pp=$(launch "$root" pipewire-pulse pipewire-pulse)
    wait_for "pipewire-pulse" "$pp" pactl info
    running "$wp" || give_up "wireplumber exited"
    load_outputs >/dev/null || give_up "the test outputs could not be made"
    wait_for "the test outputs" "$pp" sources_listed mic_feed.monitor bluez_sink.headset.monitor
    load_inputs >/dev/null || give_up "the test inputs could not be made"
    wait_for "the test inputs" "$pp" sources_listed internal_mic bluez_source.headset
    wait_for "the default devices" "$pp" defaults_set
    echo "$pp"
    ;;
  stop)
    [ -d "$dir" ] || exit 0
    stop_all "$(cd "$dir" && pwd)"
    ;;
  env)
    client_env "$dir"
    ;;
  *)
    echo "unknown command: $command" >&2
    exit 2
    ;;
esac
