#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts Quipstow.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/build.sh release
exec build/release/bin/quipstow "$@"
