#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Velvo needs.
# Quick when everything is already there; uses sudo when not run as root.
#   --fuzz  also the fuzzing toolchain of the "fuzz" preset: clang and its matching runtime
#           (libFuzzer and the sanitizers).
set -euo pipefail

fuzz=no
for argument in "$@"; do
  case "$argument" in
    --fuzz) fuzz=yes ;;
    *) echo "usage: $0 [--fuzz]" >&2; exit 2 ;;
  esac
done

packages=(
  # build
  cmake ninja-build g++ pkg-config clang-format
  # libraries
  qt6-base-dev qt6-base-private-dev libqt6dbus6 libgl-dev libxkbcommon-dev
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libarchive-dev libsecret-1-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  libxcb1-dev libxcb-ewmh-dev libxcb-icccm4-dev libxcb-screensaver0-dev libxcb-shape0-dev
  libxcb-xfixes0-dev libxcb-xinput-dev
  libwayland-dev wayland-protocols plasma-wayland-protocols
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev util-linux
  xvfb xauth openbox xcompmgr trayer xdotool x11-utils x11-xserver-utils imagemagick
  dbus gnome-keyring libsecret-tools ffmpeg unzip zip time procps
  python3
  # opening web pages and folders with the desktop's handler; the link handler's registration
  xdg-utils desktop-file-utils
  # headless Wayland sessions with XWayland and native clients: wlroots (sway), GNOME's
  # compositor (mutter, about 45 MB to fetch) and KDE's (kwin-wayland, about 30 MB)
  sway xwayland weston mutter kwin-wayland
  # running: the zip listing tool, a CJK font for the Chinese texts, the Qt xcb platform, the
  # trust store that https needs
  fonts-noto-cjk fonts-noto-color-emoji fonts-dejavu-core libqt6gui6 qt6-qpa-plugins
  ca-certificates
)

if [ "$fuzz" = yes ]; then
  # The runtime must be the one of the clang version that the "clang" package stands for.
  clang_major=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
  if [ -z "$clang_major" ]; then
    echo "cannot tell which clang version the clang package installs" >&2
    exit 1
  fi
  packages+=(clang "libclang-rt-$clang_major-dev")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
