#!/bin/sh
# Document-encoding benchmark: indexes one corpus ROUNDS times in each mode
# given (alternating, so both see the same machine load) with the fyndo
# program, and prints for each mode the median seconds, the words and files
# of the "# Counts:" line and the index size in bytes.
#   bench/encoding_bench.sh FYNDO CORPUS_DIR [ROUNDS] [MODE...]
# A mode is a name and its configuration lines, "name:Line\nLine":
# the default modes are the default (windows-1252), "utf-8", "utf-8 with
# accents ignored" and "utf-8 stemmed in French".
set -e
fyndo=$(realpath "$1")
corpus=$(realpath "$2")
rounds=${3:-3}
shift 2
[ $# -gt 0 ] && shift
if [ $# -eq 0 ]; then
    set -- "default:" "utf-8:DocumentEncoding utf-8" \
        "utf-8+accents:DocumentEncoding utf-8\nIgnoreAccents yes" \
        "utf-8+french:DocumentEncoding utf-8\nStemmingLanguage french"
fi
work=$(mktemp -d /tmp/fyndo-encoding-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
n=0
for mode in "$@"; do
    n=$((n + 1))
    printf '%b\n' "${mode#*:}" > "$work/$n.conf"
done
i=1
while [ "$i" -le "$rounds" ]; do
    n=0
    for mode in "$@"; do
        n=$((n + 1))
        start=$(date +%s.%N)
        "$fyndo" -v 0 -c "$work/$n.conf" -i "$corpus" -f "$work/$n.fyndora" >/dev/null
        end=$(date +%s.%N)
        awk -v s="$start" -v e="$end" 'BEGIN { print e - s }' >> "$work/$n.times"
    done
    i=$((i + 1))
done
printf '%-16s %9s %s\n' mode seconds "counts, index bytes"
n=0
for mode in "$@"; do
    n=$((n + 1))
    median=$(sort -n "$work/$n.times" | awk '{ t[NR] = $1 } END { printf "%.2f", t[int((NR + 1) / 2)] }')
    counts=$(grep -a -m1 '^# Counts:' "$work/$n.fyndora" | sed 's/^# Counts: //')
    printf '%-16s %9s %s, %s bytes\n' "${mode%%:*}" "$median" "$counts" "$(wc -c < "$work/$n.fyndora")"
done
