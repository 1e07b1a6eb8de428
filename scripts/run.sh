#!/usr/bin/env bash
# Builds (release) and runs the gateway in the foreground. Only what the gateway needs is
# installed: the Debian build packages; the npm test peers are for the tests alone.
# Data (SMSGW.INI, MMSC.INI, queues, logs) lives in $MSGRELAY_HOME, by default msgrelay-data/
# under the current directory. Arguments go to msgrelay (e.g. `scripts/run.sh --home /srv/sms`).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# shellcheck source=scripts/packages.sh
source "$root/scripts/packages.sh"
install_packages "${build_packages[@]}"

"$root/scripts/build.sh" --release
msgrelay="$root/build-release/bin/msgrelay"
echo "data directory: ${MSGRELAY_HOME:-$PWD/msgrelay-data} (or the --home you gave)"
echo "stop it with Ctrl+C, or from another terminal: $msgrelay stop"
exec "$msgrelay" "$@"
