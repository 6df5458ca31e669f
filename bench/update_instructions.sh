#!/usr/bin/env bash
# Instruction counts of an update against a full run, under callgrind
# (repeatable where wall times on a loaded machine are not).  A hard-linked
# working copy of the tree gets an index and update record from a first -u
# run; 1% of its files, spread over it, are then replaced by edited copies,
# as bench/update_bench.sh does.  Then, each under callgrind with one
# thread: a full run over the changed tree, and the -u update (from a copy
# of the first run's index and record); then the ratio.
#
#   bench/update_instructions.sh [FYNDO] [TREE]
#
# FYNDO is the program (default build/fyndo), TREE the tree (default
# /work/scratch/fyndo-compare/one/py, 530 files).
set -euo pipefail

FYNDO=$(realpath "${1:-build/fyndo}")
CORPUS=$(realpath "${2:-/work/scratch/fyndo-compare/one/py}")

WORK=$(mktemp -d "${TMPDIR:-/tmp}/fyndo-update-instructions-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

cp -al "$CORPUS" tree
"$FYNDO" -u -v 0 -i tree -f base.idx >/dev/null
sleep 1  # the edits are later than the recorded run's start
find tree -type f | sort | awk 'NR % 100 == 50' >changed
while read -r file; do
    sed 's/the/thee/g' "$file" >edit.tmp
    printf 'updated\n' >>edit.tmp
    rm "$file"
    mv edit.tmp "$file"
done <changed

instructions() {  # callgrind output file: its total of instructions
    awk '/^summary:/ { print $2 }' "$1"
}
valgrind --tool=callgrind --callgrind-out-file=full.cg "$FYNDO" -j 1 -v 0 -i tree -f full.idx >/dev/null 2>&1
cp base.idx upd.idx
cp base.idx.update upd.idx.update
valgrind --tool=callgrind --callgrind-out-file=update.cg "$FYNDO" -j 1 -u -v 0 -i tree -f upd.idx >/dev/null 2>&1
full=$(instructions full.cg)
update=$(instructions update.cg)
echo "files: $(find tree -type f | wc -l), changed: $(wc -l <changed)"
printf 'full run: %s instructions\n' "$full"
printf 'update:   %s instructions\n' "$update"
awk -v u="$update" -v f="$full" 'BEGIN { printf "update / full run: %.1f%%\n", 100 * u / f }'
