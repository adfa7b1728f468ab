#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build-test"
"$here/scripts/install-deps.sh" run test
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DPLENVORA_BUILD_TESTS=ON
cmake --build "$build" -j"$(nproc)"
# --no-tests=error: a suite that finds no test fails
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$(nproc)"
