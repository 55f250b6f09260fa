#!/usr/bin/env bash
# A private sound server for tests: never the user's own. Everything lives under one directory.
#
#   pulse-server.sh start DIR   starts it, waits until it answers, prints its pid (also saved in DIR/pulse.pid)
#   pulse-server.sh stop DIR    stops the server whose pid is saved in DIR/pulse.pid
#   pulse-server.sh env DIR     prints the environment a client needs (export lines)
#
# Devices: "speakers" (default output, built-in), "headphones" (a second output), "mic_feed" (a helper output:
# what is played into it comes out of the "internal_mic" source, 44100 Hz mono, the default input), and a
# Bluetooth-looking headset pair "bluez_sink.headset" / "bluez_source.headset" (fed through its sink).
set -euo pipefail

# shellcheck source=pulse-client-env.sh
. "$(dirname "$0")/pulse-client-env.sh"

command=${1:-}
dir=${2:-}
if [ -z "$command" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop|env DIR" >&2
  exit 2
fi

client_env() {
  pulse_client_env "$1" runtime/native
}

write_config() {
  local root=$1
  cat >"$root/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 auth-cookie-enabled=0 socket=$root/runtime/native
load-module module-null-sink sink_name=speakers format=float32le rate=48000 channels=2 sink_properties='device.description=Speakers device.form_factor=internal device.bus=pci'
load-module module-null-sink sink_name=headphones format=float32le rate=48000 channels=2 sink_properties='device.description=Headphones device.bus=usb'
load-module module-null-sink sink_name=mic_feed format=float32le rate=44100 channels=1 sink_properties='device.description=MicFeed'
load-module module-remap-source source_name=internal_mic master=mic_feed.monitor format=float32le rate=44100 channels=1 source_properties='device.description=InternalMic device.form_factor=internal device.bus=pci'
load-module module-null-sink sink_name=bluez_sink.headset format=float32le rate=48000 channels=1 sink_properties='device.description=Headset device.bus=bluetooth device.api=bluez'
load-module module-remap-source source_name=bluez_source.headset master=bluez_sink.headset.monitor format=float32le rate=48000 channels=1 source_properties='device.description=HeadsetMic device.bus=bluetooth device.api=bluez'
set-default-sink speakers
set-default-source internal_mic
PA
}

case "$command" in
  start)
    mkdir -p "$dir"
    root=$(cd "$dir" && pwd)
    mkdir -p "$root/runtime/pulse" "$root/state" "$root/config"
    chmod 700 "$root/runtime"
    write_config "$root"
    eval "$(client_env "$root")"
    pulseaudio -n -F "$root/server.pa" --daemonize=no --use-pid-file=no --exit-idle-time=-1 \
      --disallow-exit=yes --realtime=no --high-priority=no --log-target="file:$root/pulse.log" \
      </dev/null >/dev/null 2>&1 &
    pid=$!
    echo "$pid" >"$root/pulse.pid"
    for _ in $(seq 1 100); do
      if pactl info >/dev/null 2>&1; then
        echo "$pid"
        exit 0
      fi
      if ! kill -0 "$pid" 2>/dev/null; then break; fi
      sleep 0.05
    done
    echo "sound server did not come up (log: $root/pulse.log)" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
    ;;
  stop)
    pid=$(cat "$dir/pulse.pid" 2>/dev/null || true)
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid"
      for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
      done
      kill -0 "$pid" 2>/dev/null && kill -9 "$pid"
    fi
    rm -f "$dir/pulse.pid"
    ;;
  env)
    client_env "$dir"
    ;;
  *)
    echo "unknown command: $command" >&2
    exit 2
    ;;
esac
