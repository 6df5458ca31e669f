#!/usr/bin/env bash
# Query words that the indexer splits (utf-8, x86_64, dpkg-deb, ...): how many
# files grep finds holding each, and how many hits fyndo gives, over a tree
# indexed with the default configuration and with doc/doc-tree.conf.
#
#   bench/query_words.sh [FYNDO] [TREE] [WORK]
#
# FYNDO defaults to build/fyndo, TREE to /usr/share/doc, WORK to a fresh
# temporary directory (removed at the end unless given).  The indexes of an
# earlier run in WORK are used again when they are newer than FYNDO.
# The grep column counts HTML and text files whose bytes hold the word,
# ignoring case (compressed files and filters are not looked into).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
fyndo=$(realpath "${1:-$root/build/fyndo}")
tree=${2:-/usr/share/doc}
if [ -n "${3:-}" ]; then
  work=$3
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

words=(utf-8 x86_64 dpkg-deb SSL_CTX_new e-mail 'ssl_ctx_n*' PyEval_GetBuiltins users-and-groups)

index() {  # NAME [CONFIG]
  local out=$work/$1.fyndora
  if [ ! -e "$out" ] || [ "$fyndo" -nt "$out" ]; then
    if [ -n "${2:-}" ]; then
      "$fyndo" -c "$2" -i "$tree" -f "$out" -v 0 >/dev/null 2>&1
    else
      "$fyndo" -i "$tree" -f "$out" -v 0 >/dev/null 2>&1
    fi
  fi
}
index default
index doc-tree "$root/doc/doc-tree.conf"

hits() {  # INDEX WORD
  local answer
  answer=$("$fyndo" -w "$2" -f "$work/$1.fyndora" -m 1)
  local count
  count=$(printf '%s\n' "$answer" | sed -n 's/^# Number of hits: //p')
  echo "${count:-0}"
}

printf '%-22s %8s %10s %10s\n' word grep default doc-tree
for word in "${words[@]}"; do
  plain=${word%\*}
  found=$(grep -rilF --include='*.html' --include='*.htm' --include='*.txt' -- "$plain" "$tree" 2>/dev/null | wc -l || true)
  printf '%-22s %8s %10s %10s\n' "$word" "$found" "$(hits default "$word")" "$(hits doc-tree "$word")"
done
