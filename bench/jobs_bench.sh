#!/bin/bash
# Indexing on 1, 2, 4 and 8 processors: for each N, fyndo -j N held to N
# processors with taskset (processors FIRST to FIRST+N-1), ROUNDS rounds
# interleaved (every N once per round, the order turning from round to
# round), and prints per N the median wall seconds, the speedup over -j 1,
# the corpus's megabytes read per second, the median peak memory and its
# ratio to -j 1's; then whether every index file is byte for byte -j 1's
# (the date masked).  The load average is printed at start and end: on a
# shared machine take the figures when it is low.
#
#   bench/jobs_bench.sh FYNDO CORPUS_DIR [ROUNDS] [FIRST] [CONFIG]
#
# ROUNDS defaults to 3, FIRST to 0; CONFIG, when given, is passed with -c.
set -e
fyndo=$(realpath "$1")
corpus=$(realpath "$2")
rounds=${3:-3}
first=${4:-0}
config=${5:+-c $(realpath "$5")}
jobs="1 2 4 8"
[ -x "$fyndo" ] && [ -d "$corpus" ] || { echo "usage: $0 FYNDO CORPUS_DIR [ROUNDS] [FIRST] [CONFIG]" >&2; exit 2; }
[ -x /usr/bin/time ] || apt-get install -y -qq time >/dev/null
work=$(mktemp -d /tmp/fyndo-jobs-XXXXXX)
trap 'rm -rf "$work"' EXIT
megabytes=$(du -sm --apparent-size "$corpus" | cut -f1)

# One run on n processors: appends "n seconds peak-kB" to the results.
run() {
    n=$1
    mkdir -p "$work/j$n"
    # shellcheck disable=SC2086
    (cd "$work/j$n" && /usr/bin/time -f '%e %M' -o time taskset -c "$first-$((first + n - 1))" \
        "$fyndo" -v 0 -j "$n" $config -i "$corpus" -f index.fyndora >/dev/null 2>err) ||
        { cat "$work/j$n/err" >&2; exit 1; }
    echo "$n $(cat "$work/j$n/time")" >>"$work/results"
}

echo "corpus: $corpus ($megabytes MB); load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
run 1 && : >"$work/results"  # the page cache warm
round=1
while [ "$round" -le "$rounds" ]; do
    if [ $((round % 2)) -eq 1 ]; then order=$jobs; else order="8 4 2 1"; fi
    for n in $order; do run "$n"; done
    round=$((round + 1))
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"

awk -v mb="$megabytes" '
function median(a, n,    i, j, t) {
    for (i = 2; i <= n; i++)
        for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
{ c = ++count[$1]; secs[$1, c] = $2; peak[$1, c] = $3 }
END {
    printf "| -j on as many processors | wall s | speedup | MB/s | peak MB | peak / -j 1 |\n|---|---|---|---|---|---|\n"
    split("1 2 4 8", order, " ")
    for (k = 1; k <= 4; k++) {
        n = order[k]
        for (i = 1; i <= count[n]; i++) { s[i] = secs[n, i]; p[i] = peak[n, i] }
        ms = median(s, count[n]); mp = median(p, count[n])
        if (n == 1) { s1 = ms; p1 = mp }
        printf "| %d | %.2f | %.2f | %.0f | %.0f | %.2f |\n", n, ms, s1 / ms, mb / ms, mp / 1024, mp / p1
    }
}' "$work/results"
same=yes
for n in 2 4 8; do
    if ! cmp -s <(grep -av '^# Indexed on: ' "$work/j1/index.fyndora") <(grep -av '^# Indexed on: ' "$work/j$n/index.fyndora") 2>/dev/null; then
        same="no (-j $n differs)"
    fi
done
echo "index files byte for byte the same whatever -j: $same"
