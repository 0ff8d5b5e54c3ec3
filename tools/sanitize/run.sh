#!/usr/bin/env bash
# Builds the program under AddressSanitizer and UndefinedBehaviorSanitizer (build/asan) and runs
# the end-to-end suite and a long scripted session against it; exits 1 when a sanitizer reported
# anything, a test failed or the session found a fault. Never part of tools/test.sh: the build
# and the run take several times as long as the test build's.
#
#   tools/sanitize/run.sh [--rounds N] [--skip-e2e] [--skip-session] [-R regex]
#
# Reports go to one file per process under $QUIPSTOW_SANITIZE_OUT (default: a new folder under
# build/asan), which the end prints.
set -uo pipefail
cd "$(dirname "$0")/../.."
rounds=40
e2e=1
session=1
pattern=
while [ $# -gt 0 ]; do
    case "$1" in
        --rounds) rounds=$2; shift 2 ;;
        --skip-e2e) e2e=0; shift ;;
        --skip-session) session=0; shift ;;
        -R) pattern=$2; shift 2 ;;
        *) echo "usage: $0 [--rounds N] [--skip-e2e] [--skip-session] [-R regex]" >&2; exit 2 ;;
    esac
done

# Only the program is built with the sanitizers; the end-to-end drivers are the test build's.
tools/build.sh asan quipstow || exit 1
if [ "$e2e" = 1 ]; then tools/build.sh test || exit 1; fi
out=${QUIPSTOW_SANITIZE_OUT:-$(mktemp -d "$PWD/build/asan/run.XXXXXX")}
mkdir -p "$out/reports"
# Leaks are not looked for: Qt keeps what it allocates once until the process ends.
export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:log_path=$out/reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$out/reports/ubsan"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 0700 "$XDG_RUNTIME_DIR"

status=0
if [ "$e2e" = 1 ]; then
    python3 tools/sanitize/e2e.py --bin build/asan/bin/quipstow --out "$out/e2e" -j "${QUIPSTOW_TEST_JOBS:-2}" \
        ${pattern:+-R "$pattern"} || status=1
fi
if [ "$session" = 1 ]; then
    python3 tools/sanitize/session.py --bin build/asan/bin/quipstow --rounds "$rounds" --out "$out/session" || status=1
fi
if compgen -G "$out/reports/*" >/dev/null; then
    echo "sanitizer reports:"
    ls "$out/reports"
    status=1
fi
echo "output kept in $out"
exit $status
