#!/usr/bin/env bash
# Installs what the benchmarks need beyond the build and test packages (scripts/install-deps.sh):
# wrk to drive the web server, nginx to serve the same page beside it, Kannel as the rival
# gateway of the submission benchmark (bench/submit_bench.sh), php-fpm behind nginx for the PHP
# benchmark (bench/php_bench.sh). Not part of the test command. Does nothing when they are present.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/packages.sh
source "$root/scripts/packages.sh"
install_packages wrk nginx kannel
# php-fpm serves the PHP benchmark's page beside the gateway (bench/php_bench.sh).
install_packages php-fpm
