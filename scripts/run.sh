#!/usr/bin/env bash
# Installs what is missing, builds, and starts Velvo as the regular application, which shows
# the pets of your library (~/.local/share/Velvo/pets); an empty library first gets a copy of
# the sample pet. A Velvo already running is brought to the front instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default
# The build tree is the single-pet bundle; an installed copy is the regular application.
prefix=build/player
cmake --install build --prefix "$prefix" >/dev/null
scripts/add-sample-pet.sh build/sample-pet
exec "$prefix/bin/velvo" "$@"
