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

# The load test's figures, which ctest keeps only in its log for a test that passed.
grep -h 'QINFO.*load:' "$build/Testing/Temporary/LastTest.log" || true

# Hardening, after the plain suite: the real window under a virtual X server, the suite
# again under AddressSanitizer+UndefinedBehaviorSanitizer and ThreadSanitizer, and a
# minute of fuzzing. It runs by default (this script runs everything, CI included);
# "scripts/test.sh --quick" stops after the plain suite.
if [[ " $* " != *" --quick "* ]]; then
    "$here/scripts/install-deps.sh" hardening
    # xvfb-run and xdotool may have come only now: configure again to register the smoke test.
    cmake -S "$here" -B "$build" >/dev/null
    ctest --test-dir "$build" --output-on-failure --no-tests=error -R '^smoke_window$'
    # Both run even when the first fails, so one run shows every report.
    hardening=0
    PLENVORA_SANITIZE_DIR="$here" "$here/scripts/sanitize.sh" || hardening=1
    PLENVORA_SANITIZE_DIR="$here" "$here/scripts/fuzz.sh" 60 || hardening=1
    exit "$hardening"
fi
