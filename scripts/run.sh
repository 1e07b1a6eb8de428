#!/usr/bin/env bash
# Builds (release) and runs the gateway in the foreground. Only what the gateway needs is
# installed: the Debian build packages; the npm test peers are for the tests alone.
# Data (SMSGW.INI, MMSC.INI, queues, logs) lives in $MSGRELAY_HOME, by default msgrelay-data/
# under the current directory. Arguments go to msgrelay (e.g. `scripts/run.sh --home /srv/sms`).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

packages=(build-essential cmake ninja-build pkg-config libssl-dev libsqlite3-dev)
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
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

"$root/scripts/build.sh" --release
msgrelay="$root/build-release/bin/msgrelay"
echo "data directory: ${MSGRELAY_HOME:-$PWD/msgrelay-data} (or the --home you gave)"
echo "stop it with Ctrl+C, or from another terminal: $msgrelay stop"
exec "$msgrelay" "$@"
