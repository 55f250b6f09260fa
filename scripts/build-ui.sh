#!/usr/bin/env bash
# Builds the interface into ui/dist, which lumra-desktop embeds. Without a ui/ project there is nothing to do.
# Skipped when ui/dist was built from the same sources and settings: an unchanged dist also leaves the app's
# embedded files, and so the program, as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f ui/package.json ] || exit 0
source scripts/lib/steps.sh

# The build settings that vite.config.ts reads from the environment change the result as much as the sources do.
settings=$(env | grep -E '^(VITE_[A-Z0-9_]*|LUMRA_BLOB_API_URL)=' | LC_ALL=C sort || true)
hash=$(inputs_hash -e "$(node --version)" -e "$settings" ui/src ui/public ui/index.html ui/package.json \
  ui/package-lock.json ui/tsconfig.json ui/vite.config.ts ui/.env ui/.env.local ui/.env.production \
  contracts/src contracts/package.json contracts/package-lock.json contracts/tsconfig.json)
if [ -f ui/dist/index.html ] && fresh ui-dist "$hash"; then
  exit 0
fi
timed "Building the interface…" bash -c 'cd ui && npm run --silent build >/dev/null'
record ui-dist "$hash"
