#!/bin/sh
# Installs the Debian packages that building fyndo and running its tests
# need, when they are missing.
#
# Usage: tools/install-deps.sh [--build] [PACKAGE...]
#
# Without arguments the packages listed below are checked; arguments name
# further packages to check as well (.ci/run passes the fuzz step's compiler
# this way).  With --build only the packages that building the programs
# needs are checked (the README's first command).  Each package is checked with dpkg -s; the missing ones are named
# on standard output and installed with apt-get, directly when run as root,
# through sudo otherwise, after one apt-get update.  When nothing is missing
# it prints one line and changes nothing.  Exits non-zero when an install
# fails.
set -eu

# Build: compiler, build tool, the unit-test library, the Unicode tables
# (utf8proc, found through pkg-config), the Snowball stemmers (libstemmer).
# Tests: the end-to-end runner, the manual page check; the file filter
# tests write a PDF with groff (gropdf) and read it with pdftotext,
# decompress with gzip and read manual pages with man (man-db), as
# doc/doc-tree.conf does; tools/shard-index runs its shards through GNU
# parallel, which copies files to and from other hosts with rsync.
# Crawler: the spider script (Perl, HTML link extraction, URLs, HTTPS with
# certificate checks against the system's CA store); the HTTPS tests make
# their certificates with openssl.
# fyndo-web: the HTTP server library, libmicrohttpd (found through pkg-config), and the JSON
# library; its browser test drives headless Chromium through Selenium.
# Benchmarks: bench/chart.py draws its chart with matplotlib.
BUILD_PACKAGES="
  cmake g++ make libgtest-dev pkg-config libutf8proc-dev libstemmer-dev
  libmicrohttpd-dev nlohmann-json3-dev zlib1g-dev
"
PACKAGES="$BUILD_PACKAGES
  python3 groff-base groff poppler-utils gzip man-db parallel rsync
  perl libhtml-parser-perl liburi-perl
  libio-socket-ssl-perl libnet-ssleay-perl openssl ca-certificates
  chromium chromium-driver python3-selenium python3-matplotlib
"

if [ "${1:-}" = "--build" ]; then
  shift
  PACKAGES=$BUILD_PACKAGES
fi

missing=""
for package in $PACKAGES "$@"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing="$missing $package"
done
if [ -z "$missing" ]; then
  echo "install-deps: all packages are installed"
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "install-deps: installing$missing"
# env carries the setting through sudo, which clears the environment.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# shellcheck disable=SC2086  # $missing is split into package names on purpose
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
