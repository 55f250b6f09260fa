#!/usr/bin/env bash
# Installs everything the build, the app and the tests need. Safe to run again: apt and npm skip what is present.
set -euo pipefail
cd "$(dirname "$0")/.."

# One package per line, grouped by what needs it.
APT_PACKAGES=(
  # toolchain
  cmake ninja-build g++ pkg-config git clang-14 libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  # capture sidecar
  libfftw3-dev nlohmann-json3-dev libpulse-dev pulseaudio pulseaudio-utils
  # the capture tests also run against PipeWire's Pulse server
  pipewire pipewire-pulse wireplumber pipewire-bin
  # echo removal comparison bench: speech voices and the two realtime cancellers it compares against
  espeak-ng libspeexdsp-dev libwebrtc-audio-processing-dev
  # desktop backend and shell
  libsecret-1-dev gnome-keyring dbus libglib2.0-bin libglib2.0-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth x11-utils imagemagick xclip
  libbrotli-dev brotli libsodium-dev libcurl4-openssl-dev zlib1g-dev minisign desktop-file-utils xdg-utils
  # Debian package (dpkg-shlibdeps and file find the libraries the programs need)
  dpkg-dev file
  # interface (make and python3 build the stand-in service's SQLite module from source)
  chromium make python3
  # printed meeting documents are turned into page images for the browser tests
  poppler-utils
  # emoji in titles and names, in the window and in the screenshots of the browser tests
  fonts-noto-color-emoji
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Node comes with the machine (Node 20 with npm 11); Debian's own is the fallback on a bare one.
if ! command -v npm >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends nodejs npm
fi

# Node packages from the committed lock files, installed again only when the lock file or Node changed since
# the last install (a fresh install rebuilds the stand-in's SQLite module, minutes on a small machine).
for dir in ui service; do
  if [ -f "$dir/package-lock.json" ]; then
    stamp="$dir/node_modules/.lumra-installed-from"
    want="$(node --version) $(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)"
    if [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
      (cd "$dir" && npm ci --no-audit --no-fund)
      printf '%s\n' "$want" >"$stamp"
    fi
  fi
done
