#!/usr/bin/env bash
# An acoustic echo path on a private sound server that is already running (pulse-server.sh or
# pipewire-server.sh; the caller has its client environment exported): what is played to the default output
# comes back, delayed and attenuated, into a microphone, as it does from a laptop's loudspeakers.
#
#   echo-path.sh build DIR [--latency-ms N] [--later-latency-ms M] [--fixed] [--gain-db G] [--mic-rate R]
#                          [--room IR.wav]
#       speakers.monitor -> module-loopback (N ms, default 80; with its own rate control unless --fixed, which
#       sets adjust_time=0) -> [room] -> "echo_feed" -> source "echo_mic" (R Hz, default 48000).
#       G (default -10) is the loopback's volume in dB. --room (PipeWire only) puts the impulse response of a
#       mono WAV file in the path, through module-filter-chain's convolver run by a pipewire process of ours.
#       --later-latency-ms adds a second loopback of M ms, muted, for `switch`.
#       A near-end talker is whatever is played into the sink "echo_feed".
#   echo-path.sh switch DIR        the echo comes through the second loopback from now on: the path's delay
#                                  jumps, without a loopback starting up (a new one first plays out a backlog)
#   echo-path.sh mute DIR on|off   the echo stops (or comes back); the near end still reaches the microphone
#   echo-path.sh remove DIR        unloads everything it made and stops its pipewire process
#
# The state (module numbers, the room's pid) is kept in DIR/echo-path.state. On PipeWire the graph's quantum is
# pinned so that clients coming and going do not move the path's delay.
set -euo pipefail

command=${1:-}
dir=${2:-}
if [ -z "$command" ] || [ -z "$dir" ]; then
  sed -n '2,20p' "$0" >&2
  exit 2
fi
shift 2

READY_TRIES=100 # × 0.05 s
# Large enough that on a loaded machine the room's convolver keeps up: each time it misses its turn, the path's
# delay moves by a quantum.
QUANTUM=4096

die() {
  echo "echo-path.sh: $*" >&2
  exit 1
}

state_file() { echo "$dir/echo-path.state"; }

# Reads one value from the state file.
state() {
  sed -n "s/^$1=//p" "$(state_file)" 2>/dev/null | tail -n 1
}

remember() {
  echo "$1=$2" >>"$(state_file)"
}

on_pipewire() {
  pactl info 2>/dev/null | grep -q 'on PipeWire'
}

wait_for() {
  local what=$1 i
  shift
  for ((i = 0; i < READY_TRIES; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.05
  done
  die "$what did not appear"
}

listed() {
  local kind=$1 name=$2
  pactl list short "$kind" | cut -f2 | grep -qxF "$name"
}

# The sink input that module $1 plays through.
sink_input_of() {
  local module=$1
  pactl list sink-inputs | awk -v m="$module" '
    /^Sink Input #/ { input = substr($3, 2) }
    /^[ \t]*Owner Module:/ && $3 == m { print input; exit }'
}

# Loads a loopback of $1 ms and remembers it under the name $2.
load_loopback() {
  local latency=$1 name=$2 target adjust module input i
  target=$(state target)
  adjust=$(state adjust)
  # shellcheck disable=SC2086 # $adjust is empty or one argument
  module=$(pactl load-module module-loopback source=speakers.monitor sink="$target" latency_msec="$latency" \
    source_dont_move=true sink_dont_move=true $adjust) || die "module-loopback could not be loaded"
  remember "$name" "$module"
  input=""
  for ((i = 0; i < READY_TRIES; i++)); do
    input=$(sink_input_of "$module")
    [ -n "$input" ] && break
    sleep 0.05
  done
  [ -n "$input" ] || die "the loopback's stream did not appear"
  pactl set-sink-input-volume "$input" "$(state gain)dB"
  remember "${name}_input" "$input"
}

start_room() {
  local ir=$1 conf pid
  on_pipewire || die "--room needs PipeWire (its filter-chain convolver)"
  [ -f "$ir" ] || die "no impulse response at $ir"
  ir=$(cd "$(dirname "$ir")" && pwd)/$(basename "$ir")
  conf="$dir/room.conf"
  cat >"$conf" <<CONF
context.properties = { log.level = 1 }
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-filter-chain
        args = {
            node.description = "Room"
            media.name       = "Room"
            filter.graph = {
                nodes = [
                    { type = builtin name = room label = convolver config = { filename = "$ir" channel = 0 } }
                ]
            }
            audio.channels = 1
            audio.position = [ MONO ]
            capture.props  = { node.name = "echo_room" media.class = "Audio/Sink" audio.rate = 48000 }
            playback.props = { node.name = "echo_room_out" node.passive = true target.object = "echo_feed"
                               node.dont-reconnect = true }
        }
    }
]
CONF
  env -u PIPEWIRE_REMOTE pipewire -c "$conf" </dev/null >>"$dir/room.log" 2>&1 &
  pid=$!
  remember room_pid "$pid"
  wait_for "the room's sink" listed sinks echo_room
  remember target echo_room
}

build() {
  local latency=80 later="" gain=-10 rate=48000 adjust="" room="" source_rate
  while [ $# -gt 0 ]; do
    case "$1" in
      --latency-ms) latency=$2; shift 2 ;;
      --later-latency-ms) later=$2; shift 2 ;;
      --gain-db) gain=$2; shift 2 ;;
      --mic-rate) rate=$2; shift 2 ;;
      --fixed) adjust="adjust_time=0"; shift ;;
      --room) room=$2; shift 2 ;;
      *) die "unknown option $1" ;;
    esac
  done
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  : >"$(state_file)"
  remember gain "$gain"
  remember adjust "$adjust"
  # PipeWire runs a remapped source at its graph's rate only: there the feed runs at the asked rate and the
  # server converts it for the microphone, as it does for a device of that rate.
  source_rate=$rate
  if on_pipewire; then
    source_rate=48000
    pw-metadata -n settings 0 clock.force-quantum "$QUANTUM" >/dev/null
    remember quantum pinned
  fi
  remember module "$(pactl load-module module-null-sink sink_name=echo_feed format=float32le rate="$rate" \
    channels=1 sink_properties="'device.description=EchoFeed'")"
  wait_for "the echo feed" listed sources echo_feed.monitor
  remember module "$(pactl load-module module-remap-source source_name=echo_mic master=echo_feed.monitor \
    format=float32le rate="$source_rate" channels=1 \
    source_properties="'device.description=EchoMic device.form_factor=internal device.bus=pci'")"
  wait_for "the echo microphone" listed sources echo_mic
  remember target echo_feed
  [ -n "$room" ] && start_room "$room"
  load_loopback "$latency" loopback
  if [ -n "$later" ]; then
    load_loopback "$later" later
    pactl set-sink-input-mute "$(state later_input)" 1
  fi
}

case "$command" in
  build)
    build "$@"
    ;;
  switch)
    [ -f "$(state_file)" ] || die "no echo path in $dir"
    [ -n "$(state later_input)" ] || die "the path was built without --later-latency-ms"
    # The old path goes quiet first: a device that changes leaves a moment of silence, never two echoes.
    pactl set-sink-input-mute "$(state loopback_input)" 1
    pactl set-sink-input-mute "$(state later_input)" 0
    ;;
  mute)
    [ -f "$(state_file)" ] || die "no echo path in $dir"
    case "${1:-}" in
      on) pactl set-sink-input-mute "$(state loopback_input)" 1 ;;
      off) pactl set-sink-input-mute "$(state loopback_input)" 0 ;;
      *) die "mute needs on or off" ;;
    esac
    ;;
  remove)
    [ -f "$(state_file)" ] || exit 0
    for module in $(state loopback) $(state later); do
      pactl unload-module "$module" 2>/dev/null || true
    done
    pid=$(state room_pid)
    if [ -n "$pid" ] && kill "$pid" 2>/dev/null; then
      for ((i = 0; i < READY_TRIES; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
      done
      kill -9 "$pid" 2>/dev/null || true
    fi
    for module in $(sed -n 's/^module=//p' "$(state_file)" | tac); do
      pactl unload-module "$module" 2>/dev/null || true
    done
    [ -n "$(state quantum)" ] && pw-metadata -n settings 0 clock.force-quantum 0 >/dev/null 2>&1 || true
    rm -f "$(state_file)"
    ;;
  *)
    die "unknown command: $command"
    ;;
esac
