#!/bin/sh
# Word-table benchmark: one word in the text and under a META name of every
# document; prints documents, occurrences and seconds.
#   bench/word_table_bench.sh [DOCUMENTS] [OCCURRENCES_PER_DOCUMENT]
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$here/build" --target fyndo_driver -j2 >/dev/null
. "$here/bench/libraries.sh"
work=$(mktemp -d /tmp/fyndo-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
c++ -O2 -std=c++17 -I"$here/src" "$here/bench/word_table_bench.cpp" $libraries -o "$work/word_table_bench"
"$work/word_table_bench" "$@"
