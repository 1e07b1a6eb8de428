#!/usr/bin/env bash
# The web server under load: wrk drives the real msgrelay on loopback with keep-alive
# connections for a small static page of its web menu, and nginx serving the same file beside it
# in the same run; an authenticated submission refused at the account's quota gate (a second
# msgrelay with WebAuth on, whose account has spent its one message of the day: every request
# logs in, passes the parameters and is answered 403 by the quota gate, nothing queued); then
# the memory the server spends per idle keep-alive connection with 1,000 of them open; then
# 2,500 connections that send nothing against a gateway started with the common soft
# descriptor limit of 1,024 (a service unit without LimitNOFILE): how many it holds and
# refuses, its threads, its CPU while they are held and the latency of a normal request
# meanwhile. Prints requests per second for each, and KiB per idle connection.
#
# Needs wrk and nginx (bench/install-bench-deps.sh) and a built tree (scripts/build.sh).
# Usage: bench/http_bench.sh [--seconds S] [--connections C] [--idle N] [--silent N]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

seconds=10
connections=8
idle=1000
silent=2500
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        --connections) connections="$2"; shift 2 ;;
        --idle) idle="$2"; shift 2 ;;
        --silent) silent="$2"; shift 2 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
for tool in wrk nginx; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: run bench/install-bench-deps.sh" >&2; exit 1; }
done
[ -d build ] || scripts/build.sh
cmake --build build -j2 --target msgrelay acctstore tlsshim dbbridge pdulink http_idle_connections >/dev/null

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' 2>/dev/null ||
        echo $((20000 + RANDOM % 20000))
}
work="$(mktemp -d)"
gateway_pid=""
quota_pid=""
nginx_pid=""
limited_pid=""
cleanup() {
    [ -n "$limited_pid" ] && kill "$limited_pid" 2>/dev/null && wait "$limited_pid" 2>/dev/null || true
    [ -n "$gateway_pid" ] && kill "$gateway_pid" 2>/dev/null && wait "$gateway_pid" 2>/dev/null || true
    [ -n "$quota_pid" ] && kill "$quota_pid" 2>/dev/null && wait "$quota_pid" 2>/dev/null || true
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
ulimit -n 8192 2>/dev/null || true

# The page: a small menu file, the same bytes for both servers.
mkdir -p "$work/home/html" "$work/nginx"
head -c 512 /dev/zero | tr '\0' 'x' >"$work/home/html/index.htm"
web_port="$(free_port)"
nginx_port="$(free_port)"
# Room for every idle connection the last step holds.
printf '[SMSGW]\r\nWebPort=%s\r\nIPAddress=127.0.0.1\r\nWebMenuDir=html\r\nWebMaxConnections=%s\r\n' \
    "$web_port" "$((idle + 100))" >"$work/home/SMSGW.INI"
chmod 600 "$work/home/SMSGW.INI"

MSGRELAY_HOME="$work/home" MSGRELAY_INSTANCE="http-bench-$$" build/bin/msgrelay 2>"$work/gateway.err" &
gateway_pid=$!
for _ in $(seq 100); do
    grep -q "listening for HTTP" "$work/gateway.err" 2>/dev/null && break
    sleep 0.1
done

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
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/home/html;
    }
}
CONF
nginx -c "$work/nginx/nginx.conf" 2>>"$work/nginx/error.log" &
nginx_pid=$!
sleep 1

rps() {
    wrk -t2 -c"$connections" -d"${seconds}s" "$@" | awk '/Requests\/sec/ {print $2}'
}
echo "web server: static page of 512 bytes, wrk with $connections keep-alive connections for ${seconds}s"
gateway_rps="$(rps "http://127.0.0.1:$web_port/index.htm")"
nginx_rps="$(rps "http://127.0.0.1:$nginx_port/index.htm")"
printf '  %-40s %12s requests/s\n' "msgrelay" "$gateway_rps" "nginx (1 worker)" "$nginx_rps"
awk -v g="$gateway_rps" -v n="$nginx_rps" 'BEGIN { if (n > 0) printf "  msgrelay / nginx: %.2f\n", g / n }'

# The quota gate: an account allowed one message a day, which it has sent.
mkdir -p "$work/quota"
quota_port="$(free_port)"
printf '[SMSGW]\r\nWebPort=%s\r\nIPAddress=127.0.0.1\r\nWebAuth=Yes\r\nDefaultMsgLimitPerDay=1\r\nDefaultMsgLimitPerMonth=1\r\n' \
    "$quota_port" >"$work/quota/SMSGW.INI"
chmod 600 "$work/quota/SMSGW.INI"
MSGRELAY_HOME="$work/quota" build/bin/msgrelay user add spent --password pw --web >/dev/null
MSGRELAY_HOME="$work/quota" MSGRELAY_INSTANCE="http-bench-quota-$$" build/bin/msgrelay 2>"$work/quota.err" &
quota_pid=$!
for _ in $(seq 100); do
    grep -q "listening for HTTP" "$work/quota.err" 2>/dev/null && break
    sleep 0.1
done
submit="http://127.0.0.1:$quota_port/?PhoneNumber=447700900001&Text=Hello"
first="$(curl -s -o /dev/null -w '%{http_code}' -u spent:pw "$submit")"
refused="$(curl -s -o /dev/null -w '%{http_code}' -u spent:pw "$submit")"
if [ "$first" != 200 ] || [ "$refused" != 403 ]; then
    echo "  the quota gate did not refuse as expected (first $first, then $refused)" >&2
else
    quota_rps="$(rps -H "Authorization: Basic $(printf 'spent:pw' | base64)" "$submit")"
    printf '  %-40s %12s requests/s\n' "msgrelay, submission refused at quota" "$quota_rps"
fi

echo "idle keep-alive connections:"
build/bin/http_idle_connections "$web_port" "$gateway_pid" "$idle" /index.htm | sed 's/^/  /'

# Silent connections under 1,024 descriptors: the caps hold well below the limit, the rest are
# refused, and normal requests go on.
mkdir -p "$work/limited/html"
cp "$work/home/html/index.htm" "$work/limited/html/"
limited_port="$(free_port)"
printf '[SMSGW]\r\nWebPort=%s\r\nIPAddress=127.0.0.1\r\nWebMenuDir=html\r\n[IPRestrictions]\r\nAllowed1=127.*.*.*\r\n' \
    "$limited_port" >"$work/limited/SMSGW.INI"
chmod 600 "$work/limited/SMSGW.INI"
(ulimit -n 1024 && MSGRELAY_HOME="$work/limited" MSGRELAY_INSTANCE="http-bench-limited-$$" \
    exec build/bin/msgrelay 2>"$work/limited.err") &
limited_pid=$!
for _ in $(seq 100); do
    grep -q "listening for HTTP" "$work/limited.err" 2>/dev/null && break
    sleep 0.1
done
echo "silent connections, gateway under ulimit -n 1024:"
# From one address (the per-address cap holds it), then from many (the total cap holds them, and
# new clients are refused while it is full).
build/bin/http_idle_connections "$limited_port" "$limited_pid" "$silent" /index.htm silent "$silent" | sed 's/^/  /'
build/bin/http_idle_connections "$limited_port" "$limited_pid" "$silent" /index.htm silent 50 | sed 's/^/  /'
