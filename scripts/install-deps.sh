#!/usr/bin/env bash
# Installs the Debian packages that are missing for a purpose: build (default), test or bench.
# Usage: scripts/install-deps.sh [build|test|bench]
set -euo pipefail

build_pkgs=(
  cmake g++ make ninja-build pkg-config
  qt6-base-dev qt6-qpa-plugins qt6-svg-dev libqt6svg6
  libmpg123-dev libpulse-dev libglib2.0-dev libxcb1-dev
  fonts-dejavu-core librsvg2-bin
)
test_pkgs=(
  libgtest-dev libgmock-dev
  xvfb x11-utils x11-xkb-utils xdotool icewm
  pulseaudio pulseaudio-utils sox lame
  imagemagick locales tzdata procps psmisc gsettings-desktop-schemas
  desktop-file-utils appstream dpkg-dev file weston qt6-wayland
  clang libclang-rt-14-dev valgrind
  dbus-daemon at-spi2-core python3-pyatspi
  kwin-x11 kwin-style-breeze mutter xwayland kwin-wayland
  pipewire pipewire-bin pipewire-pulse wireplumber
  python3-gi gir1.2-glib-2.0 libfaketime faketime
)
bench_pkgs=(gnome-clocks alarm-clock-applet dbus-daemon dbus-bin libxcb1-dev linux-perf heaptrack valgrind strace)

pkgs=("${build_pkgs[@]}")
case "${1:-build}" in
  build) ;;
  test) pkgs+=("${test_pkgs[@]}") ;;
  bench) pkgs+=("${test_pkgs[@]}" "${bench_pkgs[@]}") ;;
  *) echo "usage: $0 [build|test|bench]" >&2; exit 2 ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
