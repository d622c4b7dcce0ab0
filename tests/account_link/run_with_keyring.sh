#!/usr/bin/env bash
# Runs a test program against a real Secret Service: a private D-Bus session bus with
# gnome-keyring's secrets component, unlocked by a throwaway password, under a throwaway HOME.
# Needs no display and works as root.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 <test program> [arguments...]" >&2
  exit 2
fi

scratch="$(mktemp -d "${TMPDIR:-/tmp}/velvo-keyring-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
export VELVO_KEYRING_SESSION=1

exec dbus-run-session -- bash -c '
  set -euo pipefail
  password="$(od -An -N16 -tx1 /dev/urandom | tr -d " \n")"
  printf %s "$password" |
    gnome-keyring-daemon --foreground --unlock --components=secrets >"$HOME/keyring.log" 2>&1 &
  daemon=$!
  trap "kill $daemon 2>/dev/null; wait $daemon 2>/dev/null || true" EXIT
  for _ in $(seq 1 200); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
         grep -q true; then
      break
    fi
    sleep 0.05
  done
  "$@"
' velvo-keyring "$@"
