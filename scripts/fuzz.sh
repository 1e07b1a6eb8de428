#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each for a bounded time (FUZZ_SECONDS, default 60) from a few seed PDUs.
# Usage: scripts/fuzz.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
seconds="${FUZZ_SECONDS:-60}"
build=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMSGRELAY_FUZZ=ON -DMSGRELAY_SANITIZE=ON -DMSGRELAY_TESTS=OFF >/dev/null
ninja -C "$build" smpp_reader_fuzz

corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT
# Seeds: a mode byte, then PDUs as a peer sends them.
seed() { printf "$2" >"$corpus/$1"; }
# mode 0: enquire_link, then a deliver_sm receipt with message_state and receipted_message_id
seed client '\x00\x00\x00\x00\x10\x00\x00\x00\x15\x00\x00\x00\x00\x00\x00\x00\x07\x00\x00\x00\x45\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00\x08\x00\x01\x01\x31\x00\x01\x01\x32\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x0a\x69\x64\x3a\x31\x20\x64\x6c\x76\x72\x64\x3a\x04\x27\x00\x01\x02\x00\x1e\x00\x02\x31\x00'
# mode 1: a submit_sm from a bound client
seed server '\x01\x00\x00\x00\x2e\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00\x00\x03\x00\x01\x01\x30\x37\x00\x01\x01\x31\x00\x40\x00\x00\x00\x00\x01\x00\x00\x00\x06\x05\x00\x03\x01\x02\x01'
# mode 2: a bind_transceiver
seed login '\x02\x00\x00\x00\x1f\x00\x00\x00\x09\x00\x00\x00\x00\x00\x00\x00\x01\x63\x6c\x69\x65\x6e\x74\x00\x70\x77\x00\x00\x34\x00\x00\x00'

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$build/bin/smpp_reader_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=30 \
    -print_final_stats=1 "$corpus"
