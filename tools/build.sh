#!/usr/bin/env bash
# Configures and builds. Usage: tools/build.sh [release|test|asan|bench] [target...] (default release,
# every target).
#   release -> build/release, optimised, no test hooks
#   test    -> build/test, with the inspector and test executables (QUIPSTOW_TEST_HOOKS=ON)
#   asan    -> build/asan, the test build under AddressSanitizer and UndefinedBehaviorSanitizer
#              (tools/sanitize/README.md; never part of tools/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

kind="${1:-release}"
jobs="${QUIPSTOW_JOBS:-$(nproc)}"
case "$kind" in
  release)
    dir=build/release
    args=(-DCMAKE_BUILD_TYPE=Release -DQUIPSTOW_TEST_HOOKS=OFF -DQUIPSTOW_BUILD_TESTS=OFF)
    ;;
  test)
    dir=build/test
    args=(-DCMAKE_BUILD_TYPE=Debug -DQUIPSTOW_TEST_HOOKS=ON -DQUIPSTOW_BUILD_TESTS=ON)
    ;;
  asan)
    dir=build/asan
    args=(-DCMAKE_BUILD_TYPE=Debug -DQUIPSTOW_TEST_HOOKS=ON -DQUIPSTOW_BUILD_TESTS=ON -DQUIPSTOW_SANITIZE=ON)
    ;;
  bench)
    dir=build/bench
    args=(-DCMAKE_BUILD_TYPE=Release -DQUIPSTOW_TEST_HOOKS=OFF -DQUIPSTOW_BUILD_TESTS=OFF -DQUIPSTOW_BUILD_BENCH=ON)
    ;;
  *)
    echo "usage: $0 [release|test|asan|bench]" >&2
    exit 2
    ;;
esac

# A compiler cache, where one is installed, makes rebuilds in several work trees cheap.
if command -v ccache >/dev/null 2>&1; then
  args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
targets=()
for t in "${@:2}"; do targets+=(--target "$t"); done
cmake --build "$dir" -j "$jobs" "${targets[@]}"
