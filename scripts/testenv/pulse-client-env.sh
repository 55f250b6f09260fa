# Sourced by the private sound-server scripts: the environment a Pulse client needs to reach the server whose
# directory is $1 through the socket $2 (a path inside it), as export lines. Everything else a client would write
# (cookie, state, configuration) stays in that directory too.
pulse_client_env() {
  local root
  root=$(cd "$1" && pwd)
  echo "export XDG_RUNTIME_DIR='$root/runtime'"
  echo "export PULSE_RUNTIME_PATH='$root/runtime/pulse'"
  echo "export PULSE_STATE_PATH='$root/state'"
  echo "export XDG_CONFIG_HOME='$root/config'"
  echo "export PULSE_SERVER='unix:$root/$2'"
  echo "export PULSE_COOKIE='$root/state/cookie'"
}
