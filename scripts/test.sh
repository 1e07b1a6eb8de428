#!/usr/bin/env bash
# Sets up and runs every test: a normal build, then a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, then a build with ThreadSanitizer, then the fuzz targets for a
# bounded time (FUZZ_SECONDS, default 60).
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

# Sanitizer reports of every process of a run (the test programs and the gateways they start)
# go to files in one directory; a run that left any fails, whatever the exit statuses said.
check_reports() {
    local dir="$1" kind="$2"
    if compgen -G "$dir/*" >/dev/null; then
        echo "$kind reports:" >&2
        cat "$dir"/* >&2
        exit 1
    fi
}

run_suite build
if [ "${1:-}" != "--quick" ]; then
    reports="$(mktemp -d)"
    trap 'rm -rf "$reports"' EXIT

    mkdir -p "$reports/asan"
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:log_path=$reports/asan/report"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/asan/ubsan"
    run_suite build-asan --sanitize || { check_reports "$reports/asan" AddressSanitizer; exit 1; }
    check_reports "$reports/asan" AddressSanitizer
    unset ASAN_OPTIONS UBSAN_OPTIONS

    mkdir -p "$reports/tsan"
    export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp:halt_on_error=0:second_deadlock_stack=1:log_path=$reports/tsan/report"
    run_suite build-tsan --tsan || { check_reports "$reports/tsan" ThreadSanitizer; exit 1; }
    check_reports "$reports/tsan" ThreadSanitizer
    unset TSAN_OPTIONS

    scripts/fuzz.sh
fi
