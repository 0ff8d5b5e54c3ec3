#!/usr/bin/env bash
# Installs what is missing, builds the test build and runs every test: unit tests with the
# offscreen platform, end-to-end tests each under its own Xvfb display.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/build.sh test
cd build/test
# Per-user folders of the run itself stay inside the build tree, never the caller's own.
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 0700 "$XDG_RUNTIME_DIR"
ctest --output-on-failure -j "${QUIPSTOW_TEST_JOBS:-$(nproc)}" "$@"
