#!/usr/bin/env bash
# Builds the bench build, makes the data the benchmarks read and runs every benchmark. Prints one
# line per figure, "<name> <value> <unit>". Where a figure has a reference (the same work done by
# a well-known fast path), the reference is measured in the same run, so that figures can be read
# as ratios on a noisy machine. Benchmarks that need a display run under one of their own.
# Usage: bench/run.sh [pattern]   (runs only the benchmarks whose line matches the pattern)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
pattern="${1:-}"

QUIPSTOW_JOBS="${QUIPSTOW_JOBS:-4}" tools/build.sh bench >&2
bin=$root/build/bench/bench
app=$root/build/bench/bin/quipstow
x=$root/tests/e2e/with-x.sh
cache="${XDG_CACHE_HOME:-$HOME/.cache}"
mkdir -p "$cache"
work=$(mktemp -d "$cache/quipstow-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Data: a library of 100,000 phrases, and a data folder with 10,000 (as XDG_DATA_HOME).
"$bin/quipstow-genlib" 100000 "$work/phrases-100k.json"
mkdir -p "$work/data-10k/Quipstow"
"$bin/quipstow-genlib" 10000 "$work/data-10k/Quipstow/phrases.json"
printf '{"guest":true}' >"$work/data-10k/Quipstow/sync_state.json"  # past the sign-in gate
# Library indexes as an earlier start leaves them, so that the start-up measured is not the first.
for lib in image_library doc_library; do
    printf '{"groups":[],"items":[],"syncBoundarySet":true,"localOnlyIds":[]}' >"$work/data-10k/Quipstow/$lib.json"
done

# One benchmark a line. $bin: the benchmarks, $app: the program, $work: the data, $x: run under a display.
BENCHES=(
    '$bin/bench_phrase_store $work/phrases-100k.json phrases_100k'
    '$bin/bench_clipboard_capture 10000'
    '$bin/bench_backup 10000 1000'
    '$bin/bench_hostile_imports'
    '$bin/bench_large_inputs'
    '$bin/bench_sync_merge 100000'
    '$bin/bench_sync_run 10000 20000 40000 100000'
    'soak_two_devices 2000'
    '$x $bin/bench_copy_phrase'
    '$x $bin/bench_paste_picture'
    '$x $bin/startup_probe --name startup_10k $work/data-10k $app'
    '$x env QT_QUICK_BACKEND=software $bin/startup_probe --name startup_reference_qt_quick $work/data-10k $bin/startup_reference'
    '$x env QSG_RHI_BACKEND=opengl $bin/startup_probe --name startup_10k_opengl --runs 3 $work/data-10k $app'
    '$x $bin/startup_probe --name startup_reference_qt_quick_opengl --runs 3 $work/data-10k $bin/startup_reference'
)

# soak_two_devices <rounds>: the two-device test run long (it needs the test build, which trusts the
# loopback service's certificate). Prints "two_device_soak_<rounds> <seconds> s"; on a failure the
# test names the seed and round to replay.
soak_two_devices() {
    cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUIPSTOW_TEST_HOOKS=ON -DQUIPSTOW_BUILD_TESTS=ON >/dev/null
    cmake --build build/test -j "${QUIPSTOW_JOBS:-4}" --target tst_two_devices >&2
    local start end
    start=$(date +%s.%N)
    QT_QPA_PLATFORM=offscreen QTEST_FUNCTION_TIMEOUT=86400000 QUIPSTOW_TWO_DEVICE_ROUNDS="$1" \
        build/test/tests/tst_two_devices >&2 || return 1
    end=$(date +%s.%N)
    awk -v r="$1" -v a="$start" -v b="$end" 'BEGIN { printf "two_device_soak_%d %.1f s\n", r, b - a }'
}

failed=0
for bench in "${BENCHES[@]}"; do
    if [ -n "$pattern" ] && ! grep -q -- "$pattern" <<<"$bench"; then
        continue
    fi
    if ! eval "$bench"; then
        echo "bench/run.sh: failed: $bench" >&2
        failed=1
    fi
done
exit $failed
