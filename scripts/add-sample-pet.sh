#!/usr/bin/env bash
# Puts a copy of the sample pet into the user's pet library when the library holds no pet, so
# that the regular application has something to show. A library with a pet is left alone.
# Usage: scripts/add-sample-pet.sh SAMPLE_PET_FOLDER
set -euo pipefail
sample=${1:?usage: $0 SAMPLE_PET_FOLDER}
if [ ! -f "$sample/manifest.json" ]; then
  echo "add-sample-pet: $sample holds no manifest.json" >&2
  exit 1
fi
# As Velvo reads it: XDG_DATA_HOME counts only when it is an absolute path.
data=${XDG_DATA_HOME:-}
case "$data" in
  /*) ;;
  *) data="$HOME/.local/share" ;;
esac
pets="$data/Velvo/pets"
mkdir -p "$pets"
for manifest in "$pets"/*/manifest.json; do
  if [ -e "$manifest" ]; then
    exit 0
  fi
done
name=mochi
n=1
while [ -e "$pets/$name" ]; do
  n=$((n + 1))
  name="mochi-$n"
done
# Copied beside the library and moved in whole, so a cut-short copy never looks like a pet.
staging=$(mktemp -d "$data/Velvo/.sample-pet-XXXXXX")
trap 'rm -rf "$staging"' EXIT
cp -R "$sample/." "$staging/pet"
mv -T "$staging/pet" "$pets/$name"
echo "Added the sample pet to $pets/$name" >&2
