#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quillpar the way a desktop launcher would: in the
# user's data directory, so that the table files of a first start land there and not in the
# source tree.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)" --target quillpar quillengine
program="$(pwd)/build/quillpar"
data="${XDG_DATA_HOME:-$HOME/.local/share}/quillpar"
mkdir -p "$data"
cd "$data"
exec "$program"
