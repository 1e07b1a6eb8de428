#!/usr/bin/env bash
# Sets up and starts the gateway on its embedded default configuration, in the foreground.
# Data (SMSGW.INI, MMSC.INI, queues, logs) lives in $MSGRELAY_HOME, by default msgrelay-data/
# under the current directory. Stop it with Ctrl+C (or SIGTERM).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --release
exec "$root/build-release/bin/msgrelay"
