# Sourced by the scripts that prepare the working tree. Two helpers:
#
#   timed "Building the interface…" command args…
#       says what a long step does before it starts and how long it took after it ends; its status is the
#       command's.
#   inputs_hash [-e word…] path…
#       one hash over the contents of the given files and of every file under the given folders (node_modules
#       and dist left out), plus the words after -e (settings that change the result).
#   fresh NAME HASH / record NAME HASH
#       a stamp per step in $LUMRA_STAMP_DIR (default .stamps in the repository): a step whose inputs hash to
#       what it recorded after its last success is skipped.

LUMRA_STAMP_DIR=${LUMRA_STAMP_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/.stamps}

timed() {
  local text=$1 started status=0
  shift
  started=$(date +%s%N)
  echo "$text"
  "$@" || status=$?
  local tenths=$((($(date +%s%N) - started) / 100000000))
  if [ "$status" -eq 0 ]; then
    echo "  done in $((tenths / 10)).$((tenths % 10)) s"
  else
    echo "  failed after $((tenths / 10)).$((tenths % 10)) s (status $status)"
  fi
  return "$status"
}

inputs_hash() {
  local words=()
  while [ "${1:-}" = -e ]; do
    words+=("$2")
    shift 2
  done
  {
    printf '%s\n' "${words[@]}"
    if [ $# -gt 0 ]; then
      # A path that does not exist (an optional settings file) adds nothing.
      { find "$@" \( -name node_modules -o -name dist \) -prune -o -type f -print0 2>/dev/null || true; } |
        LC_ALL=C sort -z | xargs -0 -r sha256sum
    fi
  } | sha256sum | cut -d' ' -f1
}

fresh() {
  [ "$(cat "$LUMRA_STAMP_DIR/$1" 2>/dev/null)" = "$2" ]
}

record() {
  mkdir -p "$LUMRA_STAMP_DIR"
  printf '%s\n' "$2" >"$LUMRA_STAMP_DIR/$1"
}
