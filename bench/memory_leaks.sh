#!/bin/sh
# Lean-memory check: runs an index run, searches (plain, wildcard, meta name,
# "not", properties) and a merge under valgrind memcheck with full leak
# checking, on a small and on a ten times larger generated corpus, and
# prints the bytes valgrind finds definitely, indirectly and possibly lost
# and still reachable at exit.  Lost bytes must be 0 and nothing may grow
# with the input.  Slow (minutes); not part of the test suite.
#   bench/memory_leaks.sh [FYNDO]      (default: build/fyndo)
set -e
fyndo=$(readlink -f "${1:-build/fyndo}")
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

make_corpus() {  # directory files words-per-file
    python3 - "$@" <<'PY'
import os, random, sys
d, files, words = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(d)
r = random.Random(files)
for n in range(files):
    body = " ".join("w%05d" % r.randrange(50000) for _ in range(words))
    with open("%s/d%04d.html" % (d, n), "w") as f:
        f.write('<html><head><title>Doc %d</title><meta name="author" content="A%d">'
                '</head><body><h1>head</h1><em>common</em> %s <!-- note --></body></html>\n'
                % (n, n % 7, body))
PY
}

printf 'MetaNames author\nPropertyNames author\nIndexComments 1\n' > conf
status=0
printf '%-8s %-7s %12s %12s %12s %12s %10s\n' run size definitely indirectly possibly reachable allocated
for size in small large; do
    if [ $size = small ]; then make_corpus $size 20 200; else make_corpus $size 200 2000; fi
    for step in index search-word search-wild search-meta search-not search-prop merge; do
        case $step in
            index) set -- -c conf -i $size -f $size.idx -v 0 ;;
            search-word) set -- -w common -f $size.idx ;;
            search-wild) set -- -w "w1*" -f $size.idx ;;
            search-meta) set -- -w "author=a3 or w00001" -f $size.idx ;;
            search-not) set -- -w "not w00002" -f $size.idx ;;
            search-prop) set -- -w common -f $size.idx -p author ;;
            merge) set -- -M $size.idx $size.idx $size-merged.idx ;;
        esac
        valgrind --tool=memcheck --leak-check=full --log-file=vg.log "$fyndo" "$@" >/dev/null 2>&1 || true
        lost() { sed -n "s/.*$1: *\([0-9,]*\) bytes.*/\1/p" vg.log | tr -d , | head -1; }
        allocated=$(sed -n 's/.*total heap usage: .* \([0-9,]*\) bytes allocated.*/\1/p' vg.log | tr -d ,)
        d=$(lost "definitely lost"); i=$(lost "indirectly lost"); p=$(lost "possibly lost"); r=$(lost "still reachable")
        printf '%-8s %-7s %12s %12s %12s %12s %10s\n' $step $size "${d:-0}" "${i:-0}" "${p:-0}" "${r:-0}" "${allocated:-?}"
        [ "${d:-0}" = 0 ] && [ "${i:-0}" = 0 ] && [ "${p:-0}" = 0 ] || { status=1; grep -A12 "lost in" vg.log | head -40; }
    done
done
exit $status
