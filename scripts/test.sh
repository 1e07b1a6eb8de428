#!/usr/bin/env bash
# Sets up and runs every test: a normal build, then a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, then the fuzz targets for a bounded time (FUZZ_SECONDS, default 60).
# Usage: scripts/test.sh [--quick]   (--quick: normal build only)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-deps.sh

run_suite() {
    local dir="$1"
    shift
    scripts/build.sh "$@"
    (cd "$dir" && ctest --output-on-failure -j "$(nproc)")
}

run_suite build
if [ "${1:-}" != "--quick" ]; then
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    run_suite build-asan --sanitize
    scripts/fuzz.sh
fi
