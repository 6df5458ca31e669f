#!/bin/sh
# Times fyndo beside its peers (Xapian's omindex and quest, SQLite FTS5 fed
# by bench/fts5_load.py, a trivial tokenizer and a plain read of every file)
# on the HTML pages of the Python 3.11 manual, once as they are (530 files,
# about 51 MB) and copied COPIES times into separate folders (about 1 GB at
# 20 copies), and prints one table per corpus plus the sharded figures
# (shards indexed in parallel, then merged with -M).  The figures are kept
# in bench/compare.txt, and bench/chart.py draws the last corpus's from
# them into bench/compare.svg.  Run by hand; it installs what is missing
# with apt-get.
#
#   bench/compare.sh [COPIES] [ROUNDS] [SCRATCH]
#
# COPIES defaults to 20, ROUNDS (indexing rounds; queries run 7 rounds) to 3,
# SCRATCH (where the corpora and indexes go) to /work/scratch/fyndo-compare.
# Extra options for bench/compare.py may follow in COMPARE_OPTS
# (e.g. COMPARE_OPTS=--skip-omindex, or COMPARE_OPTS="--peer-rounds 1" to index
# with FTS5 and omindex in the first round only).
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
copies=${1:-20}
rounds=${2:-3}
scratch=${3:-/work/scratch/fyndo-compare}
docs=/usr/share/doc/python3.11/html

missing=
command -v omindex >/dev/null || missing="$missing xapian-omega"
command -v quest >/dev/null || missing="$missing xapian-tools"
command -v sqlite3 >/dev/null || missing="$missing sqlite3"
[ -d "$docs" ] || missing="$missing python3.11-doc"
# The chart is drawn with Debian's matplotlib, which belongs to Debian's
# python3 (another python3 may come first on the PATH).
chart_python=/usr/bin/python3
[ -x "$chart_python" ] || chart_python=python3
"$chart_python" -c 'import matplotlib' 2>/dev/null || missing="$missing python3-matplotlib"
if [ -n "$missing" ]; then
    apt-get update -qq
    apt-get install -y -qq $missing >/dev/null
fi

# An optimized build of the program, apart from the test build.
cmake -S "$here" -B "$here/build-bench" -DCMAKE_BUILD_TYPE=Release -DFYNDO_BUILD_TESTS=OFF >/dev/null
cmake --build "$here/build-bench" --target fyndo -j2 >/dev/null
fyndo=$here/build-bench/fyndo

# Corpora: the HTML files only, so every tool sees the same documents.
mkdir -p "$scratch"
if [ ! -d "$scratch/one/py" ]; then
    mkdir -p "$scratch/one/py"
    (cd "$docs" && find . -name '*.html' -print0 | xargs -0 cp --parents -t "$scratch/one/py")
fi
i=1
while [ "$i" -le "$copies" ]; do
    c=$(printf 'c%02d' "$i")
    if [ ! -d "$scratch/big/$c" ]; then
        mkdir -p "$scratch/big"
        cp -r "$scratch/one/py" "$scratch/big/$c.tmp"
        mv "$scratch/big/$c.tmp" "$scratch/big/$c"
    fi
    i=$((i + 1))
done

# Each corpus's tables come once its rounds are done (the rounds are said
# on standard error as they go).
: > "$here/bench/compare.txt"
python3 "$here/bench/compare.py" "$fyndo" "$scratch" one/py --rounds "$rounds" --shards 0 $COMPARE_OPTS \
    > "$scratch/compare-one.txt"
tee -a "$here/bench/compare.txt" < "$scratch/compare-one.txt"
python3 "$here/bench/compare.py" "$fyndo" "$scratch" big --rounds "$rounds" --shards 2 $COMPARE_OPTS \
    > "$scratch/compare-big.txt"
tee -a "$here/bench/compare.txt" < "$scratch/compare-big.txt"
"$chart_python" "$here/bench/chart.py" "$here/bench/compare.txt" "$here/bench/compare.svg"
