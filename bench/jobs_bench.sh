#!/bin/sh
# -j 1 against -j 2: indexes CORPUS in PAIRS interleaved pairs of runs, the
# order alternating from pair to pair (-j 1 first in odd pairs, -j 2 first
# in even ones), and prints each run's seconds and peak memory, then the
# medians, the ratio of the medians, the median of the per-pair ratios and
# the ratio of the median peak memories.  The load average is printed at
# start and end: on a shared machine only the ratios within one run compare.
#
#   bench/jobs_bench.sh FYNDO CORPUS_DIR [PAIRS]      (PAIRS: default 5)
set -e
fyndo=$(realpath "$1")
corpus=$(realpath "$2")
pairs=${3:-5}
[ -x "$fyndo" ] && [ -d "$corpus" ] || { echo "usage: $0 FYNDO CORPUS_DIR [PAIRS]" >&2; exit 2; }
work=$(mktemp -d /tmp/fyndo-jobs-XXXXXX)
trap 'rm -rf "$work"' EXIT

# One run: prints "seconds peak-kB".
run() {
    /usr/bin/time -f '%e %M' -o "$work/time" "$fyndo" -v 0 -j "$1" -i "$corpus" -f "$work/index.fyndora" \
        >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
    cat "$work/time"
}

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
run 1 >/dev/null  # the page cache warm
i=1
while [ "$i" -le "$pairs" ]; do
    if [ $((i % 2)) -eq 1 ]; then
        one=$(run 1)
        two=$(run 2)
    else
        two=$(run 2)
        one=$(run 1)
    fi
    echo "pair $i: -j1 $one  -j2 $two"
    echo "$i $one $two" >>"$work/pairs"
    i=$((i + 1))
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"

awk '
function median(a, n,    i, j, t) {
    for (i = 2; i <= n; i++)
        for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
{ n++; s1[n] = $2; m1[n] = $3; s2[n] = $4; m2[n] = $5; r[n] = $4 / $2 }
END {
    t1 = median(s1, n); t2 = median(s2, n); p1 = median(m1, n); p2 = median(m2, n)
    printf "median seconds: -j1 %.2f  -j2 %.2f\n", t1, t2
    printf "ratio of medians (-j2 / -j1): %.3f\n", t2 / t1
    printf "median of per-pair ratios: %.3f\n", median(r, n)
    printf "median peak memory: -j1 %.1f MB  -j2 %.1f MB  (ratio %.2f)\n", p1 / 1024, p2 / 1024, p2 / p1
}' "$work/pairs"
