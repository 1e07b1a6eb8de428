#!/usr/bin/env bash
# Installs the Debian packages msgrelay needs to build, run and test, and the npm packages of
# the test peers (tests/peers). Does nothing when they are all present, so it is cheap to call
# before every build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# shellcheck source=scripts/packages.sh
source "$root/scripts/packages.sh"
packages=("${build_packages[@]}" "${test_packages[@]}")
# node and npm run the test peers. Any installation will do: some nodejs builds bring their own
# npm, and Debian's npm package cannot be installed beside those.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    packages+=(nodejs npm)
fi
install_packages "${packages[@]}"

# The test peers, exactly as package-lock.json pins them; installed again whenever the lock
# file changed since the last install.
peers="$root/tests/peers"
stamp="$peers/node_modules/.msgrelay-lock-sha256"
lock_sum="$(sha256sum "$peers/package-lock.json" | cut -d' ' -f1)"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$lock_sum" ]; then
    echo "Installing the npm test peers (tests/peers)"
    (cd "$peers" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$lock_sum" >"$stamp"
fi
