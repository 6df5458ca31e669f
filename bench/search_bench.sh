#!/bin/sh
# Search benchmark: indexes the HTML pages of the Python 3.11 manual
# (python3.11-doc, installed with apt-get when missing) with MetaNames
# generator, then runs a fixed query set and prints the median time per
# query, in the process (bench/search_bench.cpp) and as whole program runs.
#   bench/search_bench.sh [RUNS]
# Builds against build/.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-51}
docs=/usr/share/doc/python3.11/html
if [ ! -d "$docs" ]; then
    apt-get install -y python3.11-doc >/dev/null
fi

cmake --build "$here/build" --target fyndo fyndo_driver -j2 >/dev/null
. "$here/bench/libraries.sh"
work=$(mktemp -d /tmp/fyndo-search-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
c++ -O2 -std=c++17 -I"$here/src" "$here/bench/search_bench.cpp" $libraries -o "$work/search_bench"

printf 'MetaNames generator\n' > "$work/bench.conf"
# The pages only: the tree also holds page sources, scripts and style sheets.
find "$docs" -name '*.html' | sort > "$work/pages"
"$here/build/fyndo" -c "$work/bench.conf" -i $(cat "$work/pages") -f "$work/python.fyndora" -v 0 >/dev/null
echo "index: $(wc -l < "$work/pages") pages, $(wc -c < "$work/python.fyndora") bytes"

echo "== in the process, $runs runs each"
"$work/search_bench" "$work/python.fyndora" "$runs"

echo "== whole program runs (start-up included), median of 11"
for q in python zipimporter 'list and dictionary' 'co*' 'not lambda'; do
    i=0
    : > "$work/times"
    while [ $i -lt 11 ]; do
        s=$(date +%s%N)
        "$here/build/fyndo" -w "$q" -f "$work/python.fyndora" >/dev/null
        e=$(date +%s%N)
        echo $(( (e - s) / 1000 )) >> "$work/times"
        i=$((i + 1))
    done
    printf '%-22s %8.3f ms\n' "$q" "$(sort -n "$work/times" | sed -n 6p | awk '{print $1 / 1000}')"
done
