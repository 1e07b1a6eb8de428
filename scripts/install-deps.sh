#!/usr/bin/env bash
# Installs the Debian packages msgrelay needs to build, run and test. Does nothing when they are
# all present, so it is cheap to call before every build.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    libssl-dev libsqlite3-dev sqlite3
    libgtest-dev libgmock-dev
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
