#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need, only when dpkg says
# one is missing. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  libboost-dev libxerces-c-dev libpng-dev zlib1g-dev libjpeg-dev liblcms2-dev
  libfreetype-dev libx11-dev libxext-dev libxtst-dev
  libgtest-dev libgmock-dev libbenchmark-dev libpixman-1-dev
  xvfb xauth x11vnc fonts-dejavu-core xdg-utils openbox
  # The window managers the display tests run the presenter under (xfwm4 reaches its settings
  # through a session bus of its own).
  fluxbox metacity xfwm4 icewm dbus-daemon
  # xprop: a test reads a property of the virtual display's root window through a client of its own.
  x11-utils
  # prlimit: a test runs zt-kernel with few descriptors.
  util-linux
  # groff makes the troubleshooting guide's PDF at build time; a test reads it back with poppler's
  # pdfinfo and pdftotext.
  groff poppler-utils
  # The auto start entry's tests check it by the freedesktop rules and start it as a desktop's
  # launcher does.
  desktop-file-utils libglib2.0-bin
)
# `--fuzz`: what the libFuzzer build needs on top.
if [[ "${1:-}" == "--fuzz" ]]; then
  packages+=(clang libclang-rt-14-dev)
fi

# One question to dpkg for all of them: this runs before every build, which has nothing else to do
# when nothing changed.
declare -A installed=()
while read -r name status; do
  [[ "$status" == "install ok installed" ]] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [[ -n "${installed[$p]:-}" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

cmd=(apt-get install -y --no-install-recommends "${missing[@]}")
if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo apt-get update -q && sudo env DEBIAN_FRONTEND=noninteractive "${cmd[@]}"
    exit 0
  fi
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run as root: apt-get update && ${cmd[*]}" >&2
  exit 1
fi
apt-get update -q
DEBIAN_FRONTEND=noninteractive "${cmd[@]}"
