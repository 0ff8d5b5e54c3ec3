#!/usr/bin/env bash
# Builds the libFuzzer targets of the import readers with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build/fuzz, and runs each for the given number of seconds
# (default 600) on a working copy of its seed corpus (tests/fuzz/corpus/<target>). Inputs that
# crash land in build/fuzz/findings/<target>/. Not part of the test run.
# Usage: tools/fuzz.sh [seconds] [target...]   targets: xlsx text zip legacy phrases
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(xlsx text zip legacy phrases)
jobs="${QUIPSTOW_JOBS:-$(nproc)}"

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIPSTOW_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$jobs"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
for t in "${targets[@]}"; do
  corpus="build/fuzz/corpus/$t"
  findings="build/fuzz/findings/$t"
  mkdir -p "$corpus" "$findings"
  cp -n tests/fuzz/corpus/"$t"/* "$corpus"/ 2>/dev/null || true
  echo "== fuzz_$t for ${seconds}s"
  build/fuzz/tests/fuzz/fuzz_"$t" "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=1048576 \
    -timeout=20 -artifact_prefix="$findings/" -print_final_stats=1 2>&1 | tail -n 25
done
