#!/bin/sh
# Checks that two builds of fyndo write the same index files and give the
# same answers on a real corpus (the HTML pages of the Python 3.11 manual by
# default): indexes at default settings, with stemming and the built-in
# stop words, with comments and META names (with and without stemming), a
# merge of two halves, and the benchmark queries plus a few more.  The
# "# Indexed on:" line is masked.  Used to keep optimisations honest:
# prints "identical" or the first differences and exits 1.
#
#   bench/check_identical.sh OLD_FYNDO NEW_FYNDO [CORPUS_DIR]
set -e
old=$(realpath "$1")
new=$(realpath "$2")
corpus=$(realpath "${3:-/work/scratch/fyndo-compare/one/py}")
work=$(mktemp -d /tmp/fyndo-identical-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
ln -s "$corpus" docs
printf 'UseStemming yes\nIgnoreWords FyndoDefault\n' >stem.conf
printf 'IndexComments yes\nMetaNames description keywords\nPropertyNames description\n' >meta.conf
{ cat meta.conf stem.conf; } >stem-meta.conf
halves=$(ls docs | awk '{print "docs/" $0}')
first=$(echo "$halves" | awk 'NR % 2 == 1')
second=$(echo "$halves" | awk 'NR % 2 == 0')

status=0
for side in old new; do
    eval bin=\$$side
    mkdir "$side"
    # "docs/": the link itself is a root to walk, not a link to skip.
    "$bin" -i docs/ -f "$side/plain.fyndora" -v 0 >/dev/null
    "$bin" -c stem.conf -i docs/ -f "$side/stem.fyndora" -v 0 >/dev/null
    "$bin" -c meta.conf -i docs/ -f "$side/meta.fyndora" -v 0 >/dev/null
    "$bin" -c stem-meta.conf -i docs/ -f "$side/stem-meta.fyndora" -v 0 >/dev/null
    "$bin" -i $first -f "$side/a.fyndora" -v 0 >/dev/null
    "$bin" -i $second -f "$side/b.fyndora" -v 0 >/dev/null
    "$bin" -M "$side/a.fyndora" "$side/b.fyndora" "$side/merged.fyndora" -v 0 >/dev/null
    for f in "$side"/*.fyndora; do
        sed 's/^# Indexed on: .*$/# Indexed on: (masked)/' "$f" >"$f.masked"
    done
    n=0
    # The queries' words are split at spaces, never expanded as file names
    # (s* would otherwise name the configuration files here).
    set -f
    while read -r q; do
        n=$((n + 1))
        for idx in plain stem merged; do
            # shellcheck disable=SC2086
            "$bin" -w $q -f "$side/$idx.fyndora" | sed 's/^# Indexed on: .*$//' >"$side/q$n.$idx"
        done
        "$bin" -w $q -f "$side/meta.fyndora" -p description | sed 's/^# Indexed on: .*$//' >"$side/q$n.meta"
    done <<'EOF'
python
zipimporter
list and dictionary
socket or thread
file not windows
co*
import and module and function
(file or path) not windows
description=python
not python
s* or the
(co* or py*) and s*
t* or not s* or (a* and b*)
EOF
    set +f
    for idx in plain stem merged meta; do
        if ! grep -q '^# Number of hits: [1-9]' "$side/q1.$idx"; then
            echo "no hits for the first query in $side/$idx.fyndora: the corpus was not indexed"
            exit 1
        fi
    done
done
for f in old/*.masked old/q*; do
    g=new/${f#old/}
    if ! cmp -s "$f" "$g"; then
        echo "differs: ${f#old/}"
        status=1
    fi
done
[ "$status" -eq 0 ] && echo identical
exit "$status"
