#!/usr/bin/env bash
# Installs everything the build, the app and the tests need. Safe to run again: a step whose inputs (the package
# list, a lock file) have not changed since it last succeeded is skipped (scripts/lib/steps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

# One package per line, grouped by what needs it.
APT_PACKAGES=(
  # toolchain
  cmake ninja-build g++ pkg-config git clang-14 libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  # capture sidecar
  libfftw3-dev libsoxr-dev nlohmann-json3-dev libpulse-dev pulseaudio pulseaudio-utils
  # the capture tests also run against PipeWire's Pulse server
  pipewire pipewire-pulse wireplumber pipewire-bin
  # echo removal comparison bench: speech voices and the two realtime cancellers it compares against
  espeak-ng libspeexdsp-dev libwebrtc-audio-processing-dev
  # desktop backend and shell
  libsecret-1-dev gnome-keyring dbus libglib2.0-bin libglib2.0-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth x11-utils imagemagick xclip
  libbrotli-dev brotli libsodium-dev libcurl4-openssl-dev zlib1g-dev minisign desktop-file-utils xdg-utils
  # the status icon (StatusNotifierItem)
  libayatana-appindicator3-dev
  # window tests: closing the window and typing shortcuts without a window manager; the desktop's session
  # services stood in for by doubles of our own (GDBus from Python)
  libx11-dev libxtst-dev python3-gi
  # Debian package (dpkg-shlibdeps and file find the libraries the programs need); icons, manual pages and
  # AppStream data are made in the build and checked with lintian, appstreamcli and man
  dpkg-dev file librsvg2-bin scdoc lintian appstream man-db
  # interface (make and python3 build the stand-in service's SQLite module from source)
  chromium make python3
  # printed meeting documents are turned into page images for the browser tests
  poppler-utils
  # emoji in titles and names, in the window and in the screenshots of the browser tests
  fonts-noto-color-emoji
)

source scripts/lib/steps.sh
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"

install_debian_packages() {
  local missing=() p state
  while read -r p state; do
    [ "$state" = ii ] || missing+=("$p")
  done < <(for p in "$@"; do
    printf '%s %s\n' "$p" "$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | cut -c1-2)"
  done)
  [ ${#missing[@]} -eq 0 ] && return 0
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
}

# Looked at again only when the list above changed since the last run that had them all.
packages_hash=$(inputs_hash -e "${APT_PACKAGES[*]}")
if ! fresh debian-packages "$packages_hash"; then
  timed "Installing Debian packages — a few minutes on a new machine…" install_debian_packages "${APT_PACKAGES[@]}"
  record debian-packages "$packages_hash"
fi

# Node comes with the machine (Node 20 with npm 11); Debian's own, with its headers, is the fallback on a bare one.
if ! command -v npm >/dev/null; then
  timed "Installing Node from Debian…" install_debian_packages nodejs npm libnode-dev
fi

# The stand-in's SQLite module is compiled here, against the headers of the Node that runs it, named explicitly:
# what the user's npm configuration says (or, with another HOME, does not say) plays no part, and nothing is
# downloaded for it.
node_prefix=$(dirname "$(dirname "$(readlink -f "$(command -v node)")")")
if [ ! -f "$node_prefix/include/node/node_api.h" ]; then
  echo "setup: no Node headers in $node_prefix/include/node (Debian: apt-get install libnode-dev)" >&2
  exit 1
fi
export npm_config_nodedir=$node_prefix npm_config_build_from_source=true

# Node packages from the committed lock files, installed again only when the lock file or Node changed since
# the last install. The stamp lives in node_modules, so removing that folder installs them afresh.
declare -A NPM_STEP=(
  [contracts]="Installing the npm packages of the contracts the interface and the stand-in share…"
  [ui]="Installing the interface's npm packages…"
  [service]="Installing the stand-in service's npm packages and compiling its SQLite module — about two minutes…"
)
for dir in contracts ui service; do
  if [ -f "$dir/package-lock.json" ]; then
    stamp="$dir/node_modules/.lumra-installed-from"
    want="$(node --version) $(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)"
    if [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
      timed "${NPM_STEP[$dir]}" bash -c 'cd "$1" && npm ci --no-audit --no-fund --loglevel=error' _ "$dir"
      printf '%s\n' "$want" >"$stamp"
    fi
  fi
done
