#!/bin/sh
# Stemming benchmark: indexes one corpus with UseStemming off, then on,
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
# One library per folder of src/, each before the ones it links.
libraries="$here/build/libfyndo_driver.a $here/build/libfyndo_search.a $here/build/libfyndo_merge.a $here/build/libfyndo_sources.a $here/build/libfyndo_indexfile.a $here/build/libfyndo_indexing.a $here/build/libfyndo_config.a $here/build/libfyndo_support.a"
work=$(mktemp -d /tmp/fyndo-stem-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
c++ -O2 -std=c++17 -I"$here/src" -Dmain=index_bench_main -c "$here/bench/index_bench.cpp" -o "$work/index_bench.o"
c++ -O2 -std=c++17 -I"$here/src" "$here/bench/stemming_bench.cpp" "$work/index_bench.o" $libraries -o "$work/stemming_bench"

i=1
while [ "$i" -le "$rounds" ]; do
    for mode in off on; do
        echo "== round $i, stemming $mode"
        "$work/stemming_bench" "$mode" "$work/$mode.fyndora" "$corpus"
    done
    i=$((i + 1))
done
