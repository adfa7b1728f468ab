#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program in the current folder.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh" run
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DPLENVORA_BUILD_TESTS=OFF >/dev/null
cmake --build "$here/build" --target plenvora -j"$(nproc)"
exec "$here/build/plenvora" "$@"
