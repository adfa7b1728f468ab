#!/usr/bin/env bash
# Builds the project with clang under AddressSanitizer + UndefinedBehaviorSanitizer and
# runs the whole test suite (the smoke test's real window included), then builds it under
# ThreadSanitizer and runs the suite again. Any sanitizer report fails the run.
# Usage: scripts/sanitize.sh [asan|tsan]...   (default: both)
# Build folders: $PLENVORA_SANITIZE_DIR/build-asan and build-tsan (default: the source tree).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
root="${PLENVORA_SANITIZE_DIR:-$here}"
jobs="$(nproc)"
supp="$here/tests/sanitizers"

modes=("$@")
[ ${#modes[@]} -eq 0 ] && modes=(asan tsan)

"$here/scripts/install-deps.sh" run test hardening

configure() { # build-dir, sanitizer flags
    local dir="$1" flags="$2"
    # -O1 keeps the instrumented suite fast enough; -g and frame pointers give whole stacks.
    cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_CXX_FLAGS="$flags -O1 -g -fno-omit-frame-pointer" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" \
        -DPLENVORA_BUILD_TESTS=ON >/dev/null || return 1
    cmake --build "$dir" -j"$jobs" || return 1
}


# tst_httpclient measures that a 100 MB stream keeps its memory flat. ASan keeps freed
# memory aside (256 MB by default) to catch later uses of it, which would count as
# growth; that test runs with a small quarantine instead.
MEMORY_TESTS='^tst_httpclient$'

run_asan() {
    local dir="$root/build-asan"
    echo "sanitize: AddressSanitizer + UndefinedBehaviorSanitizer build in $dir"
    configure "$dir" "-fsanitize=address,undefined -fno-sanitize-recover=all" || return 1
    # Reports are fatal: a test that triggers one exits non-zero and fails ctest.
    # fast_unwind_on_malloc=0: Debian's Qt has no frame pointers, and lsan.supp matches
    # frames deep inside it.
    local asan="halt_on_error=1:abort_on_error=0:detect_leaks=1:fast_unwind_on_malloc=0:detect_stack_use_after_return=1:check_initialization_order=1:exitcode=23"
    export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=24"
    local status=0
    ASAN_OPTIONS="$asan" \
        ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs" -E "$MEMORY_TESTS" || status=1
    ASAN_OPTIONS="$asan:quarantine_size_mb=1" \
        ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs" -R "$MEMORY_TESTS" || status=1
    unset LSAN_OPTIONS UBSAN_OPTIONS
    return "$status"
}

# Under TSan: the whole suite but the smoke test (its X server and xdotool must not get
# the preloaded library below). Qt itself is not instrumented: tsan_qt_sync.so tells TSan
# how Qt's threads end when the project calls them, and tsan.supp keeps TSan
# from judging what Qt's own code does behind locks it cannot see.
TSAN_EXCLUDE='^smoke_window$'

run_tsan() {
    local dir="$root/build-tsan"
    echo "sanitize: ThreadSanitizer build in $dir"
    configure "$dir" "-fsanitize=thread" || return 1
    # shellcheck disable=SC2046 # pkg-config's words are meant to split
    clang++ -std=c++17 -O1 -g -shared -fPIC -Wall -Wextra $(pkg-config --cflags Qt5Core) \
        -o "$dir/tsan_qt_sync.so" "$supp/tsan_qt_sync.cpp" $(pkg-config --libs Qt5Core) -ldl || return 1
    LD_PRELOAD="$dir/tsan_qt_sync.so" \
    TSAN_OPTIONS="halt_on_error=1:exitcode=25:second_deadlock_stack=1:suppressions=$supp/tsan.supp" \
        ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs" -E "$TSAN_EXCLUDE"
}

# Every mode runs even when an earlier one failed, so one run shows all reports.
failed=()
for m in "${modes[@]}"; do
    case "$m" in
        asan) run_asan || failed+=(asan) ;;
        tsan) run_tsan || failed+=(tsan) ;;
        *) echo "sanitize: unknown mode '$m' (asan, tsan)" >&2; exit 2 ;;
    esac
done
if [ ${#failed[@]} -ne 0 ]; then
    echo "sanitize: FAILED under ${failed[*]}" >&2
    exit 1
fi
echo "sanitize: no sanitizer reports"
