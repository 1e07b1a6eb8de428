#!/usr/bin/env bash
# PHP pages under load: wrk drives the real msgrelay on loopback with keep-alive connections for
# a trivial PHP page (its FastCGI worker pool, PHPMaxThreads workers), and nginx with Debian's
# php-fpm (a static pool of as many children) serving the same page beside it in the same run.
# Prints requests per second for both and their ratio.
#
# Needs wrk, nginx and php-fpm (bench/install-bench-deps.sh), php-cgi (scripts/packages.sh) and
# a built tree (scripts/build.sh).
# Usage: bench/php_bench.sh [--seconds S] [--connections C] [--workers W]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

seconds=10
connections=8
workers=4
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        --connections) connections="$2"; shift 2 ;;
        --workers) workers="$2"; shift 2 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
fpm="$(command -v php-fpm8.2 || command -v php-fpm || ls /usr/sbin/php-fpm* 2>/dev/null | head -1 || true)"
for tool in wrk nginx php-cgi "$fpm"; do
    [ -n "$tool" ] && command -v "$tool" >/dev/null ||
        { echo "${tool:-php-fpm} is missing: run bench/install-bench-deps.sh" >&2; exit 1; }
done
[ -d build ] || scripts/build.sh
cmake --build build -j2 --target msgrelay acctstore tlsshim dbbridge pdulink >/dev/null

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
work="$(mktemp -d)"
gateway_pid=""
nginx_pid=""
fpm_pid=""
cleanup() {
    [ -n "$gateway_pid" ] && kill "$gateway_pid" 2>/dev/null && wait "$gateway_pid" 2>/dev/null || true
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
    [ -n "$fpm_pid" ] && kill "$fpm_pid" 2>/dev/null && wait "$fpm_pid" 2>/dev/null || true
    [ -n "${KEEP_WORK:-}" ] && { cat "$work"/nginx/*.log >&2; }
    rm -rf "$work"
}
trap cleanup EXIT

# The page, the same file for both.
mkdir -p "$work/home/PHP" "$work/nginx"
printf '<?php echo "hello ", $_GET["x"] ?? "";\n' >"$work/home/PHP/hello.php"
web_port="$(free_port)"
nginx_port="$(free_port)"
fpm_port="$(free_port)"
printf '[SMSGW]\r\nWebPort=%s\r\nIPAddress=127.0.0.1\r\nPHPEnable=Yes\r\nPHPMaxThreads=%s\r\n' \
    "$web_port" "$workers" >"$work/home/SMSGW.INI"
chmod 600 "$work/home/SMSGW.INI"
MSGRELAY_HOME="$work/home" MSGRELAY_INSTANCE="php-bench-$$" build/bin/msgrelay 2>"$work/gateway.err" &
gateway_pid=$!
for _ in $(seq 100); do
    grep -q "listening for HTTP" "$work/gateway.err" 2>/dev/null && break
    sleep 0.1
done

cat >"$work/nginx/php-fpm.conf" <<CONF
[global]
pid = $work/nginx/php-fpm.pid
error_log = $work/nginx/php-fpm.log
daemonize = no
[bench]
user = $(id -un)
listen = 127.0.0.1:$fpm_port
pm = static
pm.max_children = $workers
CONF
fpm_root=()
[ "$(id -u)" -eq 0 ] && fpm_root=(--allow-to-run-as-root)
"$fpm" --nodaemonize "${fpm_root[@]}" --fpm-config "$work/nginx/php-fpm.conf" 2>>"$work/nginx/php-fpm.log" &
fpm_pid=$!

cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    client_body_temp_path $work/nginx;
    proxy_temp_path $work/nginx;
    fastcgi_temp_path $work/nginx;
    uwsgi_temp_path $work/nginx;
    scgi_temp_path $work/nginx;
    keepalive_requests 1000000;
    upstream fpm { server 127.0.0.1:$fpm_port; keepalive 16; }
    server {
        listen 127.0.0.1:$nginx_port;
        location /PHP/ {
            root $work/home;
            fastcgi_pass fpm;
            fastcgi_keep_conn on;
            fastcgi_param SCRIPT_FILENAME \$document_root\$fastcgi_script_name;
            fastcgi_param QUERY_STRING \$query_string;
            fastcgi_param REQUEST_METHOD \$request_method;
        }
    }
}
CONF
nginx -c "$work/nginx/nginx.conf" 2>>"$work/nginx/error.log" &
nginx_pid=$!
for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$nginx_port/PHP/hello.php" && grep -q "ready to handle" "$work/nginx/php-fpm.log" 2>/dev/null && break
    sleep 0.1
done

page="/PHP/hello.php?x=1"
for url in "http://127.0.0.1:$web_port$page" "http://127.0.0.1:$nginx_port$page"; do
    body="$(curl -s "$url")"
    [ "$body" = "hello 1" ] || { echo "$url answered '$body'" >&2; exit 1; }
done
# A first round wakes every worker on both sides.
wrk -t2 -c"$connections" -d2s "http://127.0.0.1:$web_port$page" >/dev/null
wrk -t2 -c"$connections" -d2s "http://127.0.0.1:$nginx_port$page" >/dev/null

rps() {
    wrk -t2 -c"$connections" -d"${seconds}s" "$@" | awk '/Requests\/sec/ {print $2}'
}
echo "trivial PHP page, $workers PHP workers each, wrk with $connections keep-alive connections for ${seconds}s"
gateway_rps="$(rps "http://127.0.0.1:$web_port$page")"
nginx_rps="$(rps "http://127.0.0.1:$nginx_port$page")"
printf '  %-40s %12s requests/s\n' "msgrelay (FastCGI pool)" "$gateway_rps" \
    "nginx + php-fpm (static pool)" "$nginx_rps"
awk -v g="$gateway_rps" -v n="$nginx_rps" 'BEGIN { if (n > 0) printf "  msgrelay / nginx + php-fpm: %.2f\n", g / n }'
