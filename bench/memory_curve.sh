#!/bin/bash
# Peak memory against collection size: trees of COPIES copies of the Python
# manual's HTML pages (hard links to one copy, so that they take no disk
# and the page cache holds one), by default 5, 20, 80 and 320 copies (about
# 0.25, 1, 4 and 16 GB), each indexed once with IndexMemory MEMORY and once
# with every word held in memory (a bound above what the run needs); prints
# per size the files, the wall seconds and peak memory of both, the ratio
# of the times and the runs the bounded run wrote, and whether the two
# index files are byte for byte the same (the date masked).  Run it when
# the machine is quiet; JOBS (default: every processor) goes to -j.
#
#   bench/memory_curve.sh [FYNDO] [MEMORY] [SCRATCH] [COPIES...]
#
# FYNDO defaults to build/fyndo, MEMORY to 256M, SCRATCH (the trees and
# indexes) to /work/scratch/fyndo-memory.
set -euo pipefail
fyndo=$(realpath "${1:-build/fyndo}")
memory=${2:-256M}
scratch=${3:-/work/scratch/fyndo-memory}
shift 3 2>/dev/null || shift $#
sizes=${*:-5 20 80 320}
jobs=${JOBS:-$(nproc)}
docs=/usr/share/doc/python3.11/html
[ -d "$docs" ] || apt-get install -y -qq python3.11-doc >/dev/null
[ -x /usr/bin/time ] || apt-get install -y -qq time >/dev/null
mkdir -p "$scratch"
if [ ! -d "$scratch/one" ]; then
    mkdir -p "$scratch/one.tmp"
    (cd "$docs" && find . -name '*.html' -print0 | xargs -0 cp --parents -t "$scratch/one.tmp")
    mv "$scratch/one.tmp" "$scratch/one"
fi
printf 'IndexMemory %s\n' "$memory" >"$scratch/bounded.conf"
printf 'IndexMemory 1000G\n' >"$scratch/unbounded.conf"

# One run: prints "seconds peak-MB".
run() {
    local conf=$1 tree=$2 out=$3
    /usr/bin/time -f '%e %M' -o "$scratch/time" "$fyndo" -v 0 -j "$jobs" -c "$conf" -i "$tree" -f "$out" \
        >/dev/null 2>"$scratch/err" || { cat "$scratch/err" >&2; exit 1; }
    awk '{ printf "%s %.0f", $1, $2 / 1024 }' "$scratch/time"
}

echo "IndexMemory $memory, -j $jobs; load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '| GB | files | bounded s | bounded peak MB | unbounded s | unbounded peak MB | time ratio | same index |\n'
printf '|---|---|---|---|---|---|---|---|\n'
for copies in $sizes; do
    tree="$scratch/tree-$copies"
    if [ ! -d "$tree" ]; then
        mkdir -p "$tree.tmp"
        for i in $(seq 1 "$copies"); do cp -al "$scratch/one" "$tree.tmp/c$i"; done
        mv "$tree.tmp" "$tree"
    fi
    gb=$(awk -v c="$copies" -v mb="$(du -sm --apparent-size "$scratch/one" | cut -f1)" 'BEGIN { printf "%.2f", c * mb / 1024 }')
    files=$(find "$tree" -type f | wc -l)
    mkdir -p "$scratch/b" "$scratch/u"
    read -r bs bp <<<"$(run "$scratch/bounded.conf" "$tree" "$scratch/b/index.fyndora")"
    read -r us up <<<"$(run "$scratch/unbounded.conf" "$tree" "$scratch/u/index.fyndora")"
    same=no
    if cmp -s <(grep -av '^# Indexed on: ' "$scratch/b/index.fyndora") <(grep -av '^# Indexed on: ' "$scratch/u/index.fyndora"); then
        same=yes
    fi
    printf '| %s | %s | %s | %s | %s | %s | %.2f | %s |\n' "$gb" "$files" "$bs" "$bp" "$us" "$up" \
        "$(awk -v a="$bs" -v b="$us" 'BEGIN { print a / b }')" "$same"
    rm -f "$scratch/b/index.fyndora" "$scratch/u/index.fyndora"
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
