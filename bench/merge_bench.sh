#!/usr/bin/env bash
# Merge benchmark: indexes two collections of real HTML documents (the
# Python 3.11 manual, copied several times under different paths so that the
# two indexes share no document), merges the two index files and prints the
# time and the peak memory of the merge beside the sizes of the inputs' word
# sections.  The merge streams the word sections, so its memory should stay
# far below them.
#
#   bench/merge_bench.sh [FYNDO] [COPIES]
#
# FYNDO is the program (default build/fyndo), COPIES the number of copies of
# the manual in each collection (default 8; one copy is about 50 MB of HTML).
set -euo pipefail

FYNDO=$(realpath "${1:-build/fyndo}")
COPIES=${2:-8}
DOCS=/usr/share/doc/python3.11/html

if [ ! -d "$DOCS" ]; then
    apt-get install -y python3.11-doc >/dev/null
fi
if [ ! -x /usr/bin/time ]; then
    apt-get install -y time >/dev/null
fi

WORK=$(mktemp -d /tmp/fyndo-merge-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# Two collections of HTML files only, each copy under its own directory.
for side in one two; do
    for copy in $(seq 1 "$COPIES"); do
        target="$WORK/$side/copy$copy"
        mkdir -p "$target"
        (cd "$DOCS" && find . -name "*.html" -print0 | xargs -0 cp --parents -t "$target")
    done
done

word_section_bytes() {
    python3 - "$1" <<'EOF'
import sys
with open(sys.argv[1], "rb") as f:
    data = f.read(1 << 16)
pos = 0
while data[pos:pos + 1] == b"#":
    pos = data.index(b"\n", pos) + 1
offsets = data[pos:pos + 135 * 16]
stop_line = int(offsets[132 * 16:133 * 16])
print(stop_line - (pos + 135 * 16 + 1))
EOF
}

cd "$WORK"
for side in one two; do
    html=$(du -sb "$side" | cut -f1)
    /usr/bin/time -f "%e %M" -o "index-$side.time" "$FYNDO" -v 0 -i "$side" -f "$side.idx" >/dev/null
    read -r secs kb <"index-$side.time"
    printf 'index %s: %d MB of HTML, index %d MB, word section %d MB, %s s, peak %d MB\n' "$side" \
        $((html / 1000000)) $(($(stat -c %s "$side.idx") / 1000000)) \
        $(($(word_section_bytes "$side.idx") / 1000000)) "$secs" $((kb / 1024))
done

/usr/bin/time -f "%e %M" -o merge.time "$FYNDO" -M one.idx two.idx merged.idx >/dev/null
read -r secs kb <merge.time
printf 'merge: output %d MB, word section %d MB, %s s, peak %d MB\n' \
    $(($(stat -c %s merged.idx) / 1000000)) $(($(word_section_bytes merged.idx) / 1000000)) "$secs" $((kb / 1024))
