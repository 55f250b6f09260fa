#!/usr/bin/env bash
# Builds the interface into ui/dist, which lumra-desktop embeds. Without a ui/ project there is nothing to do.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -f ui/package.json ]; then
  (cd ui && npm run build)
fi
