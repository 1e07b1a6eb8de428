#!/usr/bin/env bash
# The Debian package on a clean Debian root: cpack makes the .deb from the build directory, apt
# installs it into a minimal bookworm root made by debootstrap (so the dependencies dpkg-shlibdeps
# wrote must resolve from the archive alone), the files are where the systemd unit and the
# logrotate rule expect them, the installed gateway starts in that root and stops in order,
# `systemd-analyze verify` accepts the unit, and logrotate reads its rule.
#
# The clean root is made once and kept as a tarball (MSGRELAY_DEBROOT_CACHE, default
# ~/.cache/msgrelay); every run unpacks a fresh copy. Needs root (debootstrap, chroot and a
# private mount namespace), taken with sudo when not run as root, and the Debian archive.
#
# Usage: package_test.sh BUILD_DIR
set -euo pipefail

build_dir="$(cd "$1" && pwd)"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
cache="${MSGRELAY_DEBROOT_CACHE:-$HOME/.cache/msgrelay}"
base="$cache/debroot-bookworm-minbase.tar"
mirror="http://deb.debian.org/debian"

work="$(mktemp -d)"
cleanup() { $sudo rm -rf --one-file-system "$work"; }
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# 1. The package.
(cd "$build_dir" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log" >&2; fail "cpack"; }
deb="$(ls "$work"/out/msgrelay_*.deb)"
dpkg-deb -I "$deb" >"$work/info"
grep -q '^ Depends: .*libcurl4' "$work/info" || fail "no run-time dependencies in the control file"
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/files"
for file in ./opt/msgrelay/bin/msgrelay ./opt/msgrelay/bin/libpdulink.so \
    ./opt/msgrelay/bin/libacctstore.so ./opt/msgrelay/bin/libtlsshim.so \
    ./opt/msgrelay/bin/libdbbridge.so ./opt/msgrelay/bin/libemilink.so \
    ./opt/msgrelay/bin/libtellink.so \
    ./opt/msgrelay/share/msgrelay/SMSGW.INI.sample \
    ./lib/systemd/system/msgrelay.service ./etc/logrotate.d/msgrelay; do
    grep -qx "$file" "$work/files" || fail "$file is not in the package"
done
# Where the unit runs the program from is where the package puts it.
unit_exec="$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./lib/systemd/system/msgrelay.service |
    sed -n 's/^ExecStart=\([^ ]*\).*/\1/p')"
grep -qx ".$unit_exec" "$work/files" || fail "the unit starts $unit_exec, which is not in the package"

# 2. A clean Debian root.
if [ ! -f "$base" ]; then
    mkdir -p "$cache"
    $sudo debootstrap --variant=minbase bookworm "$work/base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
        { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap"; }
    $sudo tar -C "$work/base" -cf "$base.part" .
    $sudo mv "$base.part" "$base"
    $sudo rm -rf --one-file-system "$work/base"
fi
root="$work/root"
mkdir -p "$root"
$sudo tar -C "$root" -xf "$base"
$sudo cp /etc/resolv.conf "$root/etc/resolv.conf"
$sudo cp "$deb" "$root/tmp/msgrelay.deb"

# Everything in the root runs in a mount namespace of its own: /proc and /dev/shm (the gateway's
# single-instance section) are mounted there and vanish with it.
in_root() {
    $sudo unshare --mount --propagation private sh -c \
        'mount -t proc proc "$0/proc" && mount --bind /dev/shm "$0/dev/shm" && exec chroot "$@"' \
        "$root" "$root" "$@"
}
apt_get() { in_root env DEBIAN_FRONTEND=noninteractive apt-get -q -y "$@"; }

# 3. apt installs it, dependencies from the archive.
apt_get update >"$work/apt.log" 2>&1 || { tail -20 "$work/apt.log" >&2; fail "apt-get update"; }
apt_get install --no-install-recommends /tmp/msgrelay.deb >>"$work/apt.log" 2>&1 ||
    { tail -30 "$work/apt.log" >&2; fail "apt-get install of the package"; }
in_root dpkg-query -W -f='${Status}\n' msgrelay | grep -qx "install ok installed" ||
    fail "dpkg does not list msgrelay as installed"
for file in /opt/msgrelay/bin/msgrelay /lib/systemd/system/msgrelay.service \
    /etc/logrotate.d/msgrelay; do
    [ -f "$root$file" ] || fail "$file missing after the install"
done
in_root dpkg-query -W -f='${Conffiles}\n' msgrelay | grep -q "/etc/logrotate.d/msgrelay" ||
    fail "the logrotate rule is not a conffile"

# 4. The installed gateway starts in the root, on a loopback port nothing else uses, says it is
# ready and stops in order on SIGTERM.
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
$sudo mkdir -p "$root/var/lib/msgrelay"
printf '[SMSGW]\r\nIPAddress=127.0.0.1\r\nWebPort=%s\r\n' "$port" |
    $sudo tee "$root/var/lib/msgrelay/SMSGW.INI" >/dev/null
$sudo chmod 600 "$root/var/lib/msgrelay/SMSGW.INI"
instance="msgrelay-package-test-$$"
in_root env MSGRELAY_INSTANCE="$instance" /opt/msgrelay/bin/msgrelay --home /var/lib/msgrelay \
    >"$work/gateway.out" 2>&1 &
gateway=$!
ready=""
for _ in $(seq 1 200); do
    if grep -q "msgrelay: ready" "$work/gateway.out"; then
        ready=yes
        break
    fi
    kill -0 "$gateway" 2>/dev/null || break
    sleep 0.1
done
[ -n "$ready" ] || { kill -KILL "$gateway" 2>/dev/null || true; cat "$work/gateway.out" >&2; fail "the installed gateway did not start"; }
in_root env MSGRELAY_INSTANCE="$instance" /opt/msgrelay/bin/msgrelay --home /var/lib/msgrelay stop \
    >"$work/stop.out" 2>&1 || { cat "$work/stop.out" >&2; fail "msgrelay stop"; }
status=0
wait "$gateway" || status=$?
[ "$status" -eq 0 ] || { cat "$work/gateway.out" >&2; fail "the gateway ended with status $status"; }
grep -q "Shutdown complete!" "$work/gateway.out" || { cat "$work/gateway.out" >&2; fail "no orderly stop"; }

# 5. systemd and logrotate read what the package installed.
apt_get install --no-install-recommends systemd logrotate >>"$work/apt.log" 2>&1 ||
    { tail -20 "$work/apt.log" >&2; fail "apt-get install systemd logrotate"; }
in_root systemd-analyze verify /lib/systemd/system/msgrelay.service >"$work/verify.out" 2>&1 ||
    { cat "$work/verify.out" >&2; fail "systemd-analyze verify"; }
# Warnings (unknown keys, bad values) are printed with a zero status: any output is a fault.
if grep -v "^$" "$work/verify.out" | grep -q .; then
    cat "$work/verify.out" >&2
    fail "systemd-analyze verify printed warnings"
fi
in_root logrotate --debug /etc/logrotate.d/msgrelay >"$work/logrotate.out" 2>&1 ||
    { cat "$work/logrotate.out" >&2; fail "logrotate cannot read its rule"; }
if grep -qi "error" "$work/logrotate.out"; then
    cat "$work/logrotate.out" >&2
    fail "logrotate reported an error"
fi

# 6. Removal leaves the data directory.
apt_get remove msgrelay >>"$work/apt.log" 2>&1 || { tail -20 "$work/apt.log" >&2; fail "apt-get remove"; }
[ ! -e "$root/opt/msgrelay/bin/msgrelay" ] || fail "the program is still there after removal"
[ -f "$root/var/lib/msgrelay/SMSGW.INI" ] || fail "removal took the settings"

echo "package test passed: $(basename "$deb")"
