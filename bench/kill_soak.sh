#!/usr/bin/env bash
# The kill -9 soak at full size: the real msgrelay drains 100,000 queued messages over one SMPP
# route to node-smpp (tests/peers/smsc.mjs) while it is killed with SIGKILL 15 times and started
# again at once, with WindowSize 100 and then 0. Prints, per window: submissions, lost,
# duplicated (and how many of those one run sent twice), what each kill cost, and what was left
# behind. The program behind it, kill_soak, is built with the tests (build/, scripts/build.sh).
# Usage: bench/kill_soak.sh [--messages N] [--kills K] [--timeout SECONDS] [--window W ...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

messages=100000
kills=15
timeout=1800
windows=()
while [ $# -gt 0 ]; do
    case "$1" in
        --messages) messages="$2"; shift 2 ;;
        --kills) kills="$2"; shift 2 ;;
        --timeout) timeout="$2"; shift 2 ;;
        --window) windows+=("$2"); shift 2 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
[ ${#windows[@]} -gt 0 ] || windows=(100 0)

if [ ! -d build ]; then
    scripts/build.sh
fi
cmake --build build -j2 --target kill_soak msgrelay pdulink tlsshim dbbridge >/dev/null

status=0
for window in "${windows[@]}"; do
    build/bin/kill_soak --messages "$messages" --kills "$kills" --window "$window" \
        --timeout "$timeout" || status=1
done
exit $status
