#!/usr/bin/env bash
# Builds msgrelay. Usage: scripts/build.sh [--sanitize] [--tsan] [--release]
#   default     build/        (RelWithDebInfo)
#   --sanitize  build-asan/   (AddressSanitizer and UndefinedBehaviorSanitizer)
#   --tsan      build-tsan/   (ThreadSanitizer)
#   --release   build-release/ (Release, tests not built)
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
for option in "$@"; do
    case "$option" in
        --sanitize) dir=build-asan; args=(-DCMAKE_BUILD_TYPE=Debug -DMSGRELAY_SANITIZE=ON) ;;
        --tsan) dir=build-tsan; args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMSGRELAY_TSAN=ON) ;;
        --release) dir=build-release; args=(-DCMAKE_BUILD_TYPE=Release -DMSGRELAY_TESTS=OFF) ;;
        *) echo "unknown option: $option" >&2; exit 2 ;;
    esac
done

generator=()
if command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
fi
cmake -S . -B "$dir" "${generator[@]}" "${args[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
