#!/bin/sh
# Indexing benchmark: indexes a corpus once and as COPIES copies side by
# side, and prints documents, input bytes, seconds, MB/s and peak memory.
#   bench/index_bench.sh [CORPUS_DIR] [COPIES]
# Without CORPUS_DIR the Python 3.11 HTML documentation is used (installed
# with apt-get when missing).  Builds the program against build/.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-/usr/share/doc/python3.11/html}
copies=${2:-10}
if [ ! -d "$corpus" ] && [ -z "$1" ]; then
    apt-get install -y python3.11-doc >/dev/null
fi
[ -d "$corpus" ] || { echo "no corpus at $corpus" >&2; exit 1; }

cmake --build "$here/build" --target fyndo_driver -j2 >/dev/null
. "$here/bench/libraries.sh"
work=$(mktemp -d /tmp/fyndo-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
c++ -O2 -std=c++17 -I"$here/src" "$here/bench/index_bench.cpp" $libraries -o "$work/index_bench"

echo "== one copy of $corpus"
"$work/index_bench" "$work/one.fyndora" "$corpus"
ls -l "$work/one.fyndora" | awk '{print "index bytes: " $5}'

mkdir "$work/copies"
i=1
while [ "$i" -le "$copies" ]; do
    cp -r "$corpus" "$work/copies/c$i"
    i=$((i + 1))
done
echo "== $copies copies"
"$work/index_bench" "$work/many.fyndora" "$work/copies"
ls -l "$work/many.fyndora" | awk '{print "index bytes: " $5}'
