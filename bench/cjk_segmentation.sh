#!/bin/sh
# Text of scripts written without spaces: overlapping pairs of characters
# (what fyndo indexes) against ICU's dictionary word break iterator, on
# Debian's Japanese and Chinese documentation.  Renders the manual pages of
# manpages-ja and manpages-zh with man, takes debian-reference-ja's HTML
# pages as they are, and runs bench/cjk_segmentation.cpp on each set (what
# is found, what is found wrongly, terms and postings, cutting speed); then
# indexes each set with fyndo (DocumentEncoding utf-8) and, when given, with
# an older fyndo for comparison (index size, seconds), and searches the
# words the issue names.
#
#   bench/cjk_segmentation.sh [OLD_FYNDO]
#
# Needs libicu-dev (the bench only; fyndo does not link ICU), man-db and the
# packages debian-reference-ja, manpages-ja, manpages-zh.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
fyndo=$here/build/fyndo
old=${1:-}
cmake --build "$here/build" --target fyndo fyndo_driver -j2 >/dev/null
. "$here/bench/libraries.sh"
work=$(mktemp -d /tmp/fyndo-cjk-XXXXXX)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2086  # $libraries are separate archives
c++ -O2 -std=c++17 -I"$here/src" "$here/bench/cjk_segmentation.cpp" $libraries \
    $(pkg-config --libs icu-i18n icu-uc) $(pkg-config --libs libutf8proc) -o "$work/cjk_segmentation"

render() {  # FOLDER OUT: every manual page under FOLDER as text in OUT, on 6 processes
    mkdir -p "$2"
    find "$1" -type f -name '*.gz' -print0 | OUT=$2 xargs -0 -n 20 -P 6 sh -c '
        for page; do
            name=$(echo "$page" | tr / _)
            MANWIDTH=80 timeout 20 man -l "$page" 2>/dev/null </dev/null >"$OUT/$name.txt" || true
        done' render
}
mkdir -p "$work/ja-reference"
cp /usr/share/debian-reference/*.ja.html "$work/ja-reference/"
render /usr/share/man/ja "$work/ja-man"
render /usr/share/man/zh_CN "$work/zh-man"
render /usr/share/man/zh_TW "$work/zh-man"
printf 'DocumentEncoding utf-8\n' >"$work/utf8.conf"

measure() {  # LABEL LOCALE FOLDER WORD...
    label=$1 locale=$2 folder=$3
    shift 3
    echo "== $label ($folder)"
    find "$folder" -type f | sort | "$work/cjk_segmentation" "$locale" -
    for side in new old; do
        bin=$fyndo
        [ "$side" = old ] && bin=$old
        [ -n "$bin" ] || continue
        start=$(date +%s.%N)
        "$bin" -v 0 -j 1 -c "$work/utf8.conf" -i "$folder" -f "$work/$label.$side.fyndora" >/dev/null
        end=$(date +%s.%N)
        printf '%s fyndo: %s bytes, %.2f s (one thread)\n' "$side" \
            "$(stat -c %s "$work/$label.$side.fyndora")" "$(echo "$end - $start" | bc)"
        for word in "$@"; do
            hits=$("$bin" -f "$work/$label.$side.fyndora" -w "$word" | sed -n 's/^# Number of hits: //p')
            printf '  %s: grep %s files, %s fyndo %s\n' "$word" "$(grep -rlF -- "$word" "$folder" | wc -l)" \
                "$side" "${hits:-0}"
        done
    done
}
measure ja-reference ja "$work/ja-reference" ネットワーク パッケージ 設定 カーネル
measure ja-man ja "$work/ja-man" ネットワーク ファイル ディレクトリ 環境変数
measure zh-man zh "$work/zh-man" 服务器 文件 目录 用户 命令
