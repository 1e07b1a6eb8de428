#!/usr/bin/env bash
# The headline figure: single messages submitted over HTTP until they reach the SMSC, msgrelay
# beside Kannel in the same run.
#
# wrk (keep-alive, 8 connections, every request to a distinct recipient) submits to the gateway's
# HTTP interface for S seconds; the gateway has one SMPP connection with 100 submissions in
# flight (msgrelay: one route with WindowSize 100; Kannel: bearerbox with its spool store,
# smsbox with sendsms, one SMPP connection with max-pending-submits 100) to the same loopback
# SMSC sink (bench/submit_sink.cpp). Both keep every accepted message in a file before they
# answer. Each runs with receipts off, then on (msgrelay Receipt=Yes, Kannel dlr-mask=1; the
# sink answers each with a deliver_sm receipt).
#
# Printed per gateway and receipt mode:
#   accepted    requests answered 2xx per second of the wrk run
#   delivered   submit_sm at the sink per second, from the first request sent to the last
#               submit_sm received
#   p50 / p99   end-to-end latency: from the moment a request was made to its submit_sm at the
#               sink (the send time travels in the text)
# and the ratio msgrelay / Kannel of the delivered rate.
#
# Needs wrk and kannel (bench/install-bench-deps.sh) and a built tree (scripts/build.sh).
# msgrelay's requests log in as an account (WebAuth), so they pass the account gates and go to
# the account's queue directory, as an application's do; --anonymous submits without an account
# (WebAuth off, the queue's top directory). --setting KEY=VALUE adds a key to msgrelay's [SMSGW]
# (any number of times), for experiments.
#
# Usage: bench/submit_bench.sh [--seconds S] [--connections C] [--only msgrelay|kannel]
#                              [--anonymous] [--setting KEY=VALUE]...
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

seconds=10
connections=8
only=""
anonymous=""
settings=""
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        --connections) connections="$2"; shift 2 ;;
        --only) only="$2"; shift 2 ;;
        --anonymous) anonymous=1; shift ;;
        --setting) settings+="$2"$'\r\n'; shift 2 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
for tool in wrk bearerbox smsbox curl; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: run bench/install-bench-deps.sh" >&2; exit 1; }
done
[ -d build ] || scripts/build.sh
cmake --build build -j2 --target msgrelay acctstore tlsshim dbbridge pdulink submit_sink >/dev/null

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
work="$(mktemp -d)"
pids=()
sink_pid=""
exec {sink_in}>/dev/null
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
    [ -n "$sink_pid" ] && kill "$sink_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
ulimit -n 8192 2>/dev/null || true

# Starts the sink; sets sink_port, sink_pid and sink_stats. Its standard input is a pipe whose
# closing makes it write its last figures and exit.
start_sink() {
    sink_stats="$work/sink.stats"
    rm -f "$sink_stats" "$work/sink.fifo"
    mkfifo "$work/sink.fifo"
    build/bin/submit_sink "$sink_stats" $1 <"$work/sink.fifo" >"$work/sink.out" 2>&1 &
    sink_pid=$!
    exec {sink_in}>"$work/sink.fifo"
    for _ in $(seq 100); do
        grep -q '^port ' "$work/sink.out" 2>/dev/null && break
        sleep 0.05
    done
    sink_port="$(awk '/^port / {print $2}' "$work/sink.out")"
}
stop_sink() {
    exec {sink_in}>&-
    wait "$sink_pid" 2>/dev/null || true
    sink_pid=""
}
sink_count() { [ -f "$sink_stats" ] && awk '{print $1}' "$sink_stats" || echo 0; }

# The wrk script: a distinct recipient and the send time in every request.
write_lua() {  # $1: printf format of the path with %d (recipient) and %s (send time)
    cat >"$work/submit.lua" <<LUA
local ffi = require("ffi")
ffi.cdef[[
typedef struct { long tv_sec; long tv_nsec; } bench_timespec;
int clock_gettime(int clock, bench_timespec* now);
]]
local now = ffi.new("bench_timespec")
local threads = 0
local counter = 0
local id = 0
function setup(thread)
    threads = threads + 1
    thread:set("id", threads)
end
function request()
    counter = counter + 1
    ffi.C.clock_gettime(1, now)
    local sent = string.format("%d%09d", tonumber(now.tv_sec), tonumber(now.tv_nsec))
    local recipient = 447000000000 + id * 100000000 + counter
    return wrk.format("GET", string.format("$1", recipient, sent))
end
LUA
}

# Runs wrk against $1; waits until the sink has what was accepted (or stops gaining for 15 s);
# prints one row of the table.
measure() {  # $1 url base, $2 label
    local out accepted requests non2xx duration before stalled count
    out="$(wrk -t2 -c"$connections" -d"${seconds}s" --latency -s "$work/submit.lua" "$1")"
    requests="$(awk '/requests in/ {print $1}' <<<"$out")"
    non2xx="$(awk '/Non-2xx/ {print $5}' <<<"$out")"
    non2xx="${non2xx:-0}"
    duration="$(awk '/requests in/ {sub(/,/, "", $4); print $4}' <<<"$out")"
    accepted=$((requests - non2xx))
    before=-1
    stalled=0
    while :; do
        count="$(sink_count)"
        [ "$count" -ge "$accepted" ] && break
        if [ "$count" = "$before" ]; then
            stalled=$((stalled + 1))
            [ "$stalled" -ge 60 ] && break
        else
            stalled=0
        fi
        before="$count"
        sleep 0.25
    done
    sleep 0.3
    read -r count first last p50 p99 receipts <"$sink_stats"
    awk -v label="$2" -v acc="$accepted" -v req="$requests" -v dur="$duration" -v n="$count" \
        -v first="$first" -v last="$last" -v p50="$p50" -v p99="$p99" -v rc="$receipts" '
        function secs(d) {
            if (d ~ /ms$/) { sub(/ms$/, "", d); return d / 1000 }
            if (d ~ /us$/) { sub(/us$/, "", d); return d / 1000000 }
            if (d ~ /m$/) { sub(/m$/, "", d); return d * 60 }
            sub(/s$/, "", d); return d + 0
        }
        BEGIN {
            span = (last - first) / 1e9
            delivered = span > 0 ? n / span : 0
            printf "  %-28s %10.0f %12.0f %10.1f %10.1f   (%d accepted of %d, %d at the sink, %d receipts)\n",
                label, acc / secs(dur), delivered, p50 / 1e6, p99 / 1e6, acc, req, n, rc
        }'
}

mode_name() { [ -n "$1" ] && echo on || echo off; }

# ---- msgrelay -------------------------------------------------------------------------------
run_msgrelay() {  # $1: "" or "--receipts"
    local home="$work/msgrelay$1" port receipt=""
    mkdir -p "$home"
    port="$(free_port)"
    start_sink "$1"
    local auth=Yes login="&User=bench&Password=pw"
    [ -n "$anonymous" ] && auth=No login=""
    printf '[SMSGW]\r\nWebPort=%s\r\nIPAddress=127.0.0.1\r\nWebAuth=%s\r\n%sModem1=SMPP - 127.0.0.1:%s\r\n[SMPP - 127.0.0.1:%s]\r\nUserName=msgrelay\r\nPassword=secret\r\nWindowSize=100\r\n' \
        "$port" "$auth" "$settings" "$sink_port" "$sink_port" >"$home/SMSGW.INI"
    chmod 600 "$home/SMSGW.INI"
    MSGRELAY_HOME="$home" build/bin/msgrelay user add bench --password pw --web >/dev/null
    MSGRELAY_HOME="$home" MSGRELAY_INSTANCE="submit-bench-$$" build/bin/msgrelay 2>"$home/gateway.err" &
    local pid=$!
    pids+=("$pid")
    for _ in $(seq 200); do
        grep -q "ready" "$home/gateway.err" 2>/dev/null && break
        sleep 0.05
    done
    sleep 1  # the route binds
    [ -n "$1" ] && receipt="&Receipt=Yes"
    write_lua "/?PhoneNumber=%d&Text=t%s&Sender=12345$login$receipt"
    measure "http://127.0.0.1:$port" "msgrelay, receipts $(mode_name "$1")"
    kill "$pid" && wait "$pid" 2>/dev/null || true
    stop_sink
}

# ---- Kannel ---------------------------------------------------------------------------------
run_kannel() {  # $1: "" or "--receipts"
    local dir="$work/kannel$1" admin smsbox sendsms dlr=""
    mkdir -p "$dir/spool"
    admin="$(free_port)"; smsbox="$(free_port)"; sendsms="$(free_port)"
    start_sink "$1"
    cat >"$dir/kannel.conf" <<CONF
group = core
admin-port = $admin
admin-password = bench
status-password = bench
admin-allow-ip = "127.0.0.1"
smsbox-port = $smsbox
box-allow-ip = "127.0.0.1"
log-file = "$dir/bearerbox.log"
log-level = 3
store-type = spool
store-location = "$dir/spool"
dlr-storage = internal

group = smsc
smsc = smpp
smsc-id = sink
host = 127.0.0.1
port = $sink_port
transceiver-mode = true
smsc-username = kannel
smsc-password = secret
system-type = ""
max-pending-submits = 100
msg-id-type = 0x00

group = smsbox
bearerbox-host = 127.0.0.1
bearerbox-port = $smsbox
sendsms-port = $sendsms
log-file = "$dir/smsbox.log"
log-level = 3

group = sendsms-user
username = bench
password = pw
max-messages = 1

group = sms-service
keyword = default
text = "ok"
CONF
    bearerbox -v 3 "$dir/kannel.conf" >"$dir/bearerbox.out" 2>&1 &
    pids+=("$!")
    local bearer=$!
    for _ in $(seq 200); do
        curl -s "http://127.0.0.1:$admin/status.txt?password=bench" 2>/dev/null | grep -q "online" && break
        sleep 0.1
    done
    smsbox -v 3 "$dir/kannel.conf" >"$dir/smsbox.out" 2>&1 &
    pids+=("$!")
    local box=$!
    for _ in $(seq 200); do
        curl -s -o /dev/null "http://127.0.0.1:$sendsms/" 2>/dev/null && break
        sleep 0.1
    done
    sleep 1
    [ -n "$1" ] && dlr="&dlr-mask=1"
    write_lua "/cgi-bin/sendsms?username=bench&password=pw&from=12345&to=%d&text=t%s$dlr"
    measure "http://127.0.0.1:$sendsms" "Kannel, receipts $(mode_name "$1")"
    kill "$box" "$bearer" 2>/dev/null && wait "$box" "$bearer" 2>/dev/null || true
    stop_sink
}

echo "HTTP submission to one SMPP connection (window 100), wrk with $connections keep-alive connections for ${seconds}s"
printf '  %-28s %10s %12s %10s %10s\n' "" "accepted/s" "delivered/s" "p50 ms" "p99 ms"
rows="$work/rows"
: >"$rows"
for mode in "" "--receipts"; do
    if [ "$only" != "kannel" ]; then run_msgrelay "$mode" | tee -a "$rows"; fi
    if [ "$only" != "msgrelay" ]; then run_kannel "$mode" | tee -a "$rows"; fi
done
awk '
    /msgrelay, receipts off/ { m_off = $5 } /msgrelay, receipts on/ { m_on = $5 }
    /Kannel, receipts off/ { k_off = $5 } /Kannel, receipts on/ { k_on = $5 }
    END {
        if (k_off > 0 && m_off > 0) printf "  delivered msgrelay / Kannel, receipts off: %.2f\n", m_off / k_off
        if (k_on > 0 && m_on > 0) printf "  delivered msgrelay / Kannel, receipts on:  %.2f\n", m_on / k_on
    }' "$rows"
