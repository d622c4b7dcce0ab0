#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Tests start the services they need
# (Xvfb, a window manager, a compositor, D-Bus, a keyring) themselves.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default
ctest --preset default "$@"
