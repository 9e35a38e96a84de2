#!/usr/bin/env bash
# Installs the Debian packages that are missing for a purpose: build (default), test, bench, tidy (make tidy:
# the tests' build and clang-tidy) or lane (the tools make test-debian13 needs on the host).
# Usage: scripts/install-deps.sh [build|test|bench|tidy|lane]
#        scripts/install-deps.sh --list [PURPOSE]   prints the package list as written, one entry a line
# An entry "a|b" is one need met by the first of its packages that apt offers on this release (names that
# moved between Debian releases are listed newest first); with no package lists yet, by any that is installed.
# The first offered counts even when another is installed: Debian 13 still has libqt6svg6, but the SVG image
# plugin moved out of it into qt6-svg-plugins.
set -euo pipefail

build_pkgs=(
  cmake g++ make ninja-build pkg-config
  qt6-base-dev qt6-qpa-plugins qt6-svg-dev 'qt6-svg-plugins|libqt6svg6'
  libmpg123-dev libpulse-dev libasound2-dev libglib2.0-dev libxcb1-dev libxcb-ewmh-dev libxcb-icccm4-dev
  fonts-dejavu-core librsvg2-bin
)
# libclang-rt-dev follows the release's default clang, as clang does: the fuzzers link its libFuzzer.
test_pkgs=(
  libgtest-dev libgmock-dev
  xvfb x11-utils x11-xkb-utils xdotool icewm
  pulseaudio pulseaudio-utils alsa-utils sox lame
  imagemagick locales tzdata procps psmisc gsettings-desktop-schemas
  desktop-file-utils appstream dpkg-dev file weston qt6-wayland
  clang libclang-rt-dev valgrind
  dbus-daemon at-spi2-core python3-pyatspi
  kwin-x11 kwin-style-breeze 'kglobalacceld|libkf5globalaccel-bin' mutter xwayland kwin-wayland
  pipewire pipewire-bin pipewire-pulse wireplumber
  python3-gi gir1.2-glib-2.0 libfaketime faketime
  gnome-settings-daemon python3-dbusmock
)
bench_pkgs=(gnome-clocks alarm-clock-applet dbus-daemon dbus-bin libxcb1-dev linux-perf heaptrack valgrind strace)
# clang-tidy brings run-clang-tidy with it, for the release's default clang.
tidy_pkgs=(clang-tidy)
# The lane builds a root of another release with debootstrap and runs it in namespaces of its own.
lane_pkgs=(debootstrap debian-archive-keyring util-linux iproute2 git coreutils)

list_for() {
  case "$1" in
    build) printf '%s\n' "${build_pkgs[@]}" ;;
    test) printf '%s\n' "${build_pkgs[@]}" "${test_pkgs[@]}" ;;
    bench) printf '%s\n' "${build_pkgs[@]}" "${test_pkgs[@]}" "${bench_pkgs[@]}" ;;
    tidy) printf '%s\n' "${build_pkgs[@]}" "${test_pkgs[@]}" "${tidy_pkgs[@]}" ;;
    lane) printf '%s\n' "${lane_pkgs[@]}" ;;
    *) echo "usage: $0 [--list] [build|test|bench|tidy|lane]" >&2; exit 2 ;;
  esac
}

if [ "${1:-}" = --list ]; then
  list_for "${2:-build}"
  exit 0
fi
entries=$(list_for "${1:-build}")

installed() { [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) == *'install ok installed' ]]; }
# A name apt can install here: it has a candidate version, not only a mention as a virtual package.
# (Read whole, not through grep -q, whose early exit would fail the pipe.)
offered() { [[ $(apt-cache policy "$1" 2>/dev/null) =~ $'\n  Candidate: '[^\(] ]]; }

met() {
  local names p
  IFS='|' read -r -a names <<<"$1"
  if [ ${#names[@]} -gt 1 ]; then
    for p in "${names[@]}"; do
      if offered "$p"; then installed "$p"; return; fi
    done
  fi
  for p in "${names[@]}"; do
    if installed "$p"; then return 0; fi
  done
  return 1
}
unmet=()
while read -r entry; do
  met "$entry" || unmet+=("$entry")
done <<<"$entries"
[ ${#unmet[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
apt=("${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600)
export DEBIAN_FRONTEND=noninteractive
"${apt[@]}" update -q

missing=()
for entry in "${unmet[@]}"; do
  IFS='|' read -r -a names <<<"$entry"
  pick=
  for p in "${names[@]}"; do
    if offered "$p"; then pick=$p; break; fi
  done
  if [ -z "$pick" ]; then
    echo "no package of '$entry' is offered on this release" >&2
    exit 1
  fi
  missing+=("$pick")
done
echo "Installing: ${missing[*]}"
"${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"
