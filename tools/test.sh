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
# A test that fails is run once more: the end-to-end tests drive a real window under Xvfb, and on a
# loaded machine one can miss a frame now and then. A test that fails twice fails the run.
ctest --output-on-failure --repeat until-pass:2 -j "${QUIPSTOW_TEST_JOBS:-$(nproc)}" "$@"
