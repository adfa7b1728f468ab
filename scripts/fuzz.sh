#!/usr/bin/env bash
# Builds the libFuzzer target with clang (coverage, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs it for a bounded time on a copy of the committed seed corpus.
# A crash, a broken promise or a sanitizer report fails the run.
# Usage: scripts/fuzz.sh [seconds]   (default 60)
# Build folder: $PLENVORA_SANITIZE_DIR/build-fuzz (default: the source tree).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
root="${PLENVORA_SANITIZE_DIR:-$here}"
dir="$root/build-fuzz"
seconds="${1:-60}"

"$here/scripts/install-deps.sh" run hardening

# The library gets coverage and sanitizers too; only the fuzz target links libFuzzer's main.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -O1 -g"
cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DPLENVORA_BUILD_TESTS=OFF -DPLENVORA_BUILD_FUZZ=ON >/dev/null
cmake --build "$dir" --target fuzz_inputs -j"$(nproc)"

# New inputs go to a scratch copy; the committed seeds stay as they are.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$here/fuzz/corpus" "$work/corpus"
mkdir -p "$work/artifacts"

echo "fuzz: running fuzz_inputs for ${seconds}s"
status=0
(cd "$work" && \
    ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:exitcode=23" \
    LSAN_OPTIONS="suppressions=$here/tests/sanitizers/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=24" \
    "$dir/fuzz/fuzz_inputs" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=8192 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
        "$work/corpus" >"$work/log" 2>&1) || status=$?
tail -n 25 "$work/log"
if [ "$status" -ne 0 ] || ls "$work/artifacts"/* >/dev/null 2>&1; then
    echo "fuzz: FAILED (status $status); the input that failed:" >&2
    for f in "$work/artifacts"/*; do
        [ -e "$f" ] || continue
        echo "--- $(basename "$f") (base64)" >&2
        base64 "$f" >&2
    done
    exit 1
fi
echo "fuzz: no crash and no sanitizer report in ${seconds}s"
