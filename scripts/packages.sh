# The Debian packages msgrelay needs and the one way they are installed; sourced by
# scripts/install-deps.sh, scripts/run.sh and bench/install-bench-deps.sh.

# What building and running the gateway needs.
build_packages=(
    build-essential cmake ninja-build pkg-config
    libssl-dev libsqlite3-dev
    libboost-dev libcurl4-openssl-dev libhttp-parser-dev
    libxml2-dev  # the PAP control documents of push initiators
    ccache
)
# What the tests need beyond that (the sanitizer and fuzz builds use clang's runtime; tshark's
# dissectors read the UCP frames and WAP pushes the gateway writes, wbxml2xml its WBXML).
test_packages=(
    sqlite3 curl
    debootstrap libwbxml2-utils tshark
    # Kannel's test programs: its SI and SL compilers check the gateway's WAP Push documents, and
    # test_cimd2, its CIMD2 test server, is an SMSC for the CIMD route tests.
    kannel-extras
    python3  # the web administration's status document is read with xml.etree
    libgtest-dev libgmock-dev
    clang libclang-rt-14-dev
    python3-aiosmtpd
    chromium  # the administration pages are driven in headless Chromium (tests/peers/browser.mjs)
    prometheus  # scrapes the gateway's "/metrics" in the monitoring figures test
    php-cgi  # the PHP bridge runs Debian's php-cgi as its FastCGI workers and one-shot CGI runs
)

# install_packages NAME...: installs those of the named packages that are missing, and nothing
# when all are present, so it is cheap to call before every build.
install_packages() {
    local missing=() package sudo=""
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${missing[@]}"
}
