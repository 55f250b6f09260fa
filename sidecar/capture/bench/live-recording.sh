# Sourced by the benchmarks that record live on a private sound server: the server, a tone playing into the
# output and into the microphone, and the recording. The caller sets `bin` (lumra-capture), `dir` (a fresh
# folder) and `server` (scripts/testenv/pulse-server.sh), and calls live_stop from its exit trap.

players=()
capture_pid=""

live_stop() {
  for pid in "${players[@]}"; do kill "$pid" 2>/dev/null || true; done
  players=()
  [ -n "$capture_pid" ] && kill -KILL "$capture_pid" 2>/dev/null || true
  "$server" stop "$dir/pulse" || true
}

# The server, and ten seconds of a tone to keep both the output and the microphone busy.
live_start_server() {
  "$server" start "$dir/pulse" >/dev/null
  eval "$("$server" env "$dir/pulse")"
  export HOME="$dir"
  python3 - "$dir/tone.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)
    w.writeframes(b"".join(struct.pack("<h", int(6000 * math.sin(2 * math.pi * 330 * i / 48000))) for i in range(480000)))
PY
}

# Records to $dir/rec.wav (standard error in $dir/err) once both sources deliver, then plays the tone into
# both, over and over.
live_record() {
  "$bin" "$dir/rec.wav" 2>"$dir/err" &
  capture_pid=$!
  for _ in $(seq 1 200); do
    grep -q 'format\[system\]' "$dir/err" && grep -q 'format\[mic\]' "$dir/err" && break
    sleep 0.05
  done
  grep -q 'format\[system\]' "$dir/err" || { echo "no system audio arrived"; cat "$dir/err"; exit 1; }
  for device in speakers mic_feed; do
    # The loop ends its current player with itself.
    (
      child=""
      trap '[ -n "$child" ] && kill "$child" 2>/dev/null; exit 0' TERM
      while :; do
        paplay --device="$device" "$dir/tone.wav" &
        child=$!
        wait "$child" || true
      done
    ) &
    players+=($!)
  done
}

# Stops the players and the recording (SIGTERM), and waits until it has finished.
live_finish() {
  for pid in "${players[@]}"; do kill "$pid" 2>/dev/null || true; done
  players=()
  kill -TERM "$capture_pid"
  wait "$capture_pid"
  capture_pid=""
}
