#!/bin/sh
# Stemming benchmark: indexes one corpus with UseStemming off, then on
# (bench/index_bench.cpp with --stemming),
# ROUNDS times each (alternating), and prints every run's figures.
#   bench/stemming_bench.sh [CORPUS_DIR] [ROUNDS]
# Without CORPUS_DIR the Python 3.11 HTML documentation is used (installed
# with apt-get when missing).  Builds against build/.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-/usr/share/doc/python3.11/html}
rounds=${2:-3}
if [ ! -d "$corpus" ] && [ -z "$1" ]; then
    apt-get install -y python3.11-doc >/dev/null
fi
[ -d "$corpus" ] || { echo "no corpus at $corpus" >&2; exit 1; }

cmake --build "$here/build" --target fyndo_driver -j2 >/dev/null
. "$here/bench/libraries.sh"
work=$(mktemp -d /tmp/fyndo-stem-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
c++ -O2 -std=c++17 -I"$here/src" "$here/bench/index_bench.cpp" $libraries -o "$work/index_bench"

i=1
while [ "$i" -le "$rounds" ]; do
    for mode in off on; do
        echo "== round $i, stemming $mode"
        "$work/index_bench" --stemming "$mode" "$work/$mode.fyndora" "$corpus"
    done
    i=$((i + 1))
done
