#!/usr/bin/env bash
# Installs the Debian packages msgrelay needs to build, run and test, and the npm packages of
# the test peers (tests/peers). Does nothing when they are all present, so it is cheap to call
# before every build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

packages=(
    build-essential cmake ninja-build pkg-config
    libssl-dev libsqlite3-dev sqlite3
    libboost-dev curl libcurl4-openssl-dev libhttp-parser-dev
    libgtest-dev libgmock-dev
    clang libclang-rt-14-dev
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
# node and npm run the test peers. Any installation will do: some nodejs builds bring their own
# npm, and Debian's npm package cannot be installed beside those.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -q
    $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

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
