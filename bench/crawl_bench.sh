#!/usr/bin/env bash
# Crawl benchmark: a documentation tree served on 127.0.0.1 by
# "python3 -m http.server" (HTTP/1.0, a connection per request, as a new
# user would serve it; with -p HTTP/1.1 in a second series, and in a third
# by the same server keeping connections alive with TCP_NODELAY) and crawled at
# "delay 0", beside the file-system walk of the same tree.  Each round
# times (wall seconds, /usr/bin/time) the file-system walk with -j 1 and
# with every processor, the crawl with the spider script of the line
# protocol (one script for the whole crawl) and with the same script run
# once per URL (its protocol line taken out); then the medians and pages a
# second; and an update (-u) of the crawled index with nothing changed,
# against the crawl.  The crawls' indexes are compared with each other and
# must be the same, byte for byte but the date and name lines.
#
#   bench/crawl_bench.sh [FYNDO] [ROUNDS] [TREE]
#
# FYNDO is the program (default build/fyndo), ROUNDS the number of rounds
# (default 3), TREE the served tree (default /usr/share/doc/python3.11/html,
# crawled from its index.html).  The servers are stopped by process id.
set -euo pipefail

FYNDO=$(realpath "${1:-build/fyndo}")
ROUNDS=${2:-3}
TREE=$(realpath "${3:-/usr/share/doc/python3.11/html}")
SPIDER_DIR=$(realpath "$(dirname "$0")/../spider")
if [ ! -x /usr/bin/time ]; then
    apt-get install -y time >/dev/null
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/fyndo-crawl-bench-XXXXXX")
SERVERS=()
cleanup() {
    for pid in "${SERVERS[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK"
mkdir -p tmp once
# The same script, run once per URL: without its protocol line.
grep -v '^# fyndo-spider-protocol: lines$' "$SPIDER_DIR/doverazudev.pl" >once/doverazudev.pl

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

serve() {  # protocol: starts a server, sets PORT
    PORT=$(free_port)
    if [ "$1" = HTTP/1.1-nodelay ]; then
        # The same server, its connections kept alive, each answer sent
        # without waiting for the acknowledgement of its headers (Nagle's
        # rule holds the body of python's two writes back until the
        # client's delayed acknowledgement, some 40 ms, on a kept
        # connection).
        python3 -c '
import functools, http.server, socket, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def setup(self):
        super().setup()
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[2])),
                                         functools.partial(Handler, directory=sys.argv[1]))
server.serve_forever()' "$TREE" "$PORT" >/dev/null 2>&1 &
    else
        python3 -m http.server --bind 127.0.0.1 -p "$1" -d "$TREE" "$PORT" >/dev/null 2>&1 &
    fi
    SERVERS+=($!)
    for _ in $(seq 100); do
        if python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$PORT/index.html')" 2>/dev/null; then
            return
        fi
        sleep 0.1
    done
    echo "the server did not start" >&2
    exit 1
}

timed() {  # name, command...: appends "name secs" to results
    local name=$1; shift
    /usr/bin/time -f "%e %M" -o t.out "$@" >/dev/null
    read -r secs kb <t.out
    echo "$name $secs" >>results
    printf '  %-22s %7s s %7d MB\n' "$name" "$secs" $((kb / 1024))
}

crawl_conf() {  # spider directory
    printf 'spiderdirectory %s\ntmpdir %s/tmp\ndelay 0\nmaxdepth 0\n' "$1" "$WORK" >crawl.conf
}

same_index() {  # two index files: the same but for the name and date lines
    cmp -s <(grep -av '^# \(Saved as\|Indexed on\):' "$1") <(grep -av '^# \(Saved as\|Indexed on\):' "$2")
}

: >results
for protocol in HTTP/1.0 HTTP/1.1 HTTP/1.1-nodelay; do
    serve "$protocol"
    START="http://127.0.0.1:$PORT/index.html"
    for round in $(seq 1 "$ROUNDS"); do
        echo "$protocol, round $round:"
        timed walk-j1 "$FYNDO" -v 0 -j 1 -i "$TREE" -f walk.idx
        timed walk "$FYNDO" -v 0 -i "$TREE" -f walk.idx
        crawl_conf "$SPIDER_DIR"
        timed "crawl-$protocol" "$FYNDO" -v 0 -S http -c crawl.conf -i "$START" -f line.idx
        crawl_conf "$WORK/once"
        timed "once-$protocol" "$FYNDO" -v 0 -S http -c crawl.conf -i "$START" -f once.idx
        same_index line.idx once.idx || { echo "the two crawls wrote different indexes" >&2; exit 1; }
        # An update of the crawled index, nothing changed: every page asked
        # with its validators, each answered 304.
        crawl_conf "$SPIDER_DIR"
        rm -f upd.idx upd.idx.update
        "$FYNDO" -u -v 0 -S http -c crawl.conf -i "$START" -f upd.idx >/dev/null
        timed "update-$protocol" "$FYNDO" -u -v 0 -S http -c crawl.conf -i "$START" -f upd.idx
    done
    PAGES=$(grep -a -m1 '^# Counts:' line.idx | sed 's/.* \([0-9]*\) files\{0,1\}$/\1/')
    kill "${SERVERS[-1]}"
    wait "${SERVERS[-1]}" 2>/dev/null || true
    unset 'SERVERS[-1]'
done

median() { grep "^$1 " results | awk '{ print $2 }' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo
echo "medians of $ROUNDS rounds, $PAGES pages ($(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)):"
for name in walk-j1 walk; do
    secs=$(median "$name")
    awk -v n="$name" -v s="$secs" -v p="$PAGES" 'BEGIN { printf "  %-22s %7.2f s %8.1f pages/s\n", n, s, p / s }'
done
for protocol in HTTP/1.0 HTTP/1.1 HTTP/1.1-nodelay; do
    for name in crawl once update; do
        secs=$(median "$name-$protocol")
        full=$(median "crawl-$protocol")
        awk -v n="$name-$protocol" -v s="$secs" -v p="$PAGES" -v f="$full" 'BEGIN {
            printf "  %-22s %7.2f s %8.1f pages/s %6.2f of the crawl\n", n, s, p / s, s / f }'
    done
done
