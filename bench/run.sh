#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks (Release) and prints their table.
# Usage: bench/run.sh [--runs N] [--only download,parallel,search,startup]
# PLENVORA_BENCH_BUILD picks the build folder (default build-bench);
# PLENVORA_BENCH_WRAP puts a command such as "perf record -g -o /tmp/x.data" in front
# of the measured programs.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${PLENVORA_BENCH_BUILD:-$here/build-bench}"
"$here/scripts/install-deps.sh" test bench
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DPLENVORA_BUILD_TESTS=ON -DPLENVORA_BUILD_BENCH=ON >/dev/null
# build output on stderr, so standard output is the table alone
cmake --build "$build" --target plenvora_bench_all -j"$(nproc)" >&2
exec "$build/bench/plenvora_bench" "$@"
