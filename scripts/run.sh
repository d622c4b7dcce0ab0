#!/usr/bin/env bash
# Installs what is missing, builds, and starts Velvo with the bundled sample pet.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default
exec build/bin/velvo "$@"
