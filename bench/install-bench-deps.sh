#!/usr/bin/env bash
# Installs what the benchmarks need beyond the build and test packages (scripts/install-deps.sh):
# wrk to drive the web server, nginx to serve the same page beside it, Kannel as the rival
# gateway of the submission benchmark (bench/submit_bench.sh). Not part of the test
# command. Does nothing when they are present.
set -euo pipefail
packages=(wrk nginx kannel)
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
