#!/usr/bin/env bash
# Update benchmark: a full index run over the 1 GB corpus of compare.sh
# against a -u update after 1% of its files changed.  The working copy is
# made of hard links (cp -al), and each changed file is replaced by an
# edited copy (a new file: the linked originals are never written).  Each
# round: a full run without -u, a -u run without an index (the full run
# that writes the update record), the change, then the -u update; the
# wall time and peak memory (/usr/bin/time -f '%e %M') of each, then the
# medians and the ratios of the update to the full run.
#
#   bench/update_bench.sh [FYNDO] [ROUNDS] [CORPUS]
#
# FYNDO is the program (default build/fyndo), ROUNDS the number of rounds
# (default 3), CORPUS the tree (default /work/scratch/fyndo-compare/big).
set -euo pipefail

FYNDO=$(realpath "${1:-build/fyndo}")
ROUNDS=${2:-3}
CORPUS=$(realpath "${3:-/work/scratch/fyndo-compare/big}")
if [ ! -x /usr/bin/time ]; then
    apt-get install -y time >/dev/null
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/fyndo-update-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

timed() {  # name, command...: appends "name secs kb" to results
    local name=$1; shift
    /usr/bin/time -f "%e %M" -o t.out "$@" >/dev/null
    read -r secs kb <t.out
    echo "$name $secs $kb" >>results
    printf '  %-8s %7s s %7d MB\n' "$name" "$secs" $((kb / 1024))
}

: >results
for round in $(seq 1 "$ROUNDS"); do
    rm -rf tree full.idx upd.idx upd.idx.update
    cp -al "$CORPUS" tree
    # The tree as a file-system index finds it, its times well in the past.
    echo "round $round:"
    timed full "$FYNDO" -v 0 -i tree -f full.idx
    timed base "$FYNDO" -u -v 0 -i tree -f upd.idx
    # 1% of the files, spread over the tree: each replaced by a new file,
    # its words changed and a line added.
    find tree -type f | sort | awk 'NR % 100 == 50' >changed
    while read -r file; do
        sed 's/the/thee/g' "$file" >edit.tmp
        printf 'updated %s\n' "$round" >>edit.tmp
        rm "$file"
        mv edit.tmp "$file"
    done <changed
    timed update "$FYNDO" -u -v 1 -i tree -f upd.idx
done

median() {  # name, column
    awk -v n="$1" -v c="$2" '$1 == n { print $c }' results | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
full_s=$(median full 2); full_kb=$(median full 3)
base_s=$(median base 2); base_kb=$(median base 3)
upd_s=$(median update 2); upd_kb=$(median update 3)
echo "files: $(find tree -type f | wc -l), changed per round: $(wc -l <changed)"
printf 'median full run:  %s s, %d MB\n' "$full_s" $((full_kb / 1024))
printf 'median -u base:   %s s, %d MB\n' "$base_s" $((base_kb / 1024))
printf 'median -u update: %s s, %d MB\n' "$upd_s" $((upd_kb / 1024))
awk -v u="$upd_s" -v f="$full_s" -v um="$upd_kb" -v fm="$full_kb" 'BEGIN {
    printf "update / full run: time %.1f%%, peak memory %.1f%%\n", 100 * u / f, 100 * um / fm }'
