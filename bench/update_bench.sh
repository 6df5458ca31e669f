#!/usr/bin/env bash
# Update benchmark: a full index run over the 1 GB corpus of compare.sh
# against a -u update after 1% of its files changed.  The working copy is
# made of hard links (cp -al), and each changed file is replaced by an
# edited copy (a new file: the linked originals are never written).  Each
# round: a full run without -u, a -u run without an index (the full run
# that writes the update record), the change, then the -u update; the
# wall time, peak memory and processor time (user and system) of each
# (/usr/bin/time -f '%e %M %U %S'), then the medians and the ratios of the
# update to the full run.  The full run parses on every processor; the
# update's walk is one thread's work, its reading and writing of the
# words runs on every processor: on a machine others load, the processor
# time moves less than the wall time.  Run it under taskset to hold it to
# a number of processors (taskset -c 0,1 bench/update_bench.sh ...).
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

timed() {  # name, command...: appends "name secs kb cpu" to results
    local name=$1; shift
    # What the runs before wrote goes to the disk first, as it has long
    # gone when a later run starts: a run's own syncs then wait for its
    # own bytes only.
    sync
    /usr/bin/time -f "%e %M %U %S" -o t.out "$@" >/dev/null
    read -r secs kb user sys <t.out
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    echo "$name $secs $kb $cpu" >>results
    printf '  %-8s %7s s %7d MB %7s s processor\n' "$name" "$secs" $((kb / 1024)) "$cpu"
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
full_s=$(median full 2); full_kb=$(median full 3); full_cpu=$(median full 4)
base_s=$(median base 2); base_kb=$(median base 3); base_cpu=$(median base 4)
upd_s=$(median update 2); upd_kb=$(median update 3); upd_cpu=$(median update 4)
echo "files: $(find tree -type f | wc -l), changed per round: $(wc -l <changed)"
printf 'median full run:  %s s, %d MB, %s s processor\n' "$full_s" $((full_kb / 1024)) "$full_cpu"
printf 'median -u base:   %s s, %d MB, %s s processor\n' "$base_s" $((base_kb / 1024)) "$base_cpu"
printf 'median -u update: %s s, %d MB, %s s processor\n' "$upd_s" $((upd_kb / 1024)) "$upd_cpu"
awk -v u="$upd_s" -v f="$full_s" -v um="$upd_kb" -v fm="$full_kb" -v uc="$upd_cpu" -v fc="$full_cpu" 'BEGIN {
    printf "update / full run: time %.1f%%, peak memory %.1f%%, processor time %.1f%%\n",
        100 * u / f, 100 * um / fm, 100 * uc / fc }'
