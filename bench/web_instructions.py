#!/usr/bin/env python3
"""Instructions one request costs fyndo-web, counted by callgrind.

Starts `fyndo-web -l 127.0.0.1:0` under valgrind's callgrind three times on
the index of bench/web_load.py (4 copies of the Python manual; run that
first to make it) and asks, on one kept-alive connection:

  run a   the 16 queries of web_load.py as JSON without excerpts (e=0)
  run b   the same twice
  run c   the same, then the 16 queries as JSON with excerpts

and prints (b - a) / 16 and (c - a) / 16: the instructions of all the
server's threads for one request, with what the first round of a search
reads and keeps (the index file's tables) left out.  Excerpts begun after
a page's one second get none: under callgrind a slow build loses some, so
compare builds whose figures are far below that.

usage: bench/web_instructions.py --fyndo-web build/fyndo-web [--index FILE]
"""
import argparse
import http.client
import os
import re
import signal
import subprocess
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_load  # noqa: E402  (the queries and their parameters)


def paths(excerpts):
    result = []
    for query in web_load.QUERIES:
        parameters = web_load.query_parameters(query)
        if not excerpts:
            parameters["e"] = "0"
        result.append("/api/search?" + urllib.parse.urlencode(parameters))
    return result


def instructions(fyndo_web, index, requests, scratch):
    out = os.path.join(scratch, "callgrind.out")
    process = subprocess.Popen(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, fyndo_web,
                                "-l", "127.0.0.1:0", "-f", index],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        line = process.stdout.readline()
        found = re.search(rb":(\d+)/", line)
        if not found:
            sys.exit(f"web_instructions: fyndo-web printed no address: {line!r}")
        connection = http.client.HTTPConnection("127.0.0.1", int(found.group(1)), timeout=300)
        for path in requests:
            connection.request("GET", path)
            response = connection.getresponse()
            response.read()
            if response.status != 200:
                sys.exit(f"web_instructions: {path} answered {response.status}")
        connection.close()
    finally:
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=120)
    with open(out) as data:
        for line in data:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    sys.exit("web_instructions: callgrind wrote no totals")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fyndo-web", required=True)
    parser.add_argument("--index", default="/work/scratch/web/py4.fyndora")
    args = parser.parse_args()
    if not os.path.exists(args.index):
        sys.exit(f"web_instructions: no index {args.index} (bench/web_load.py makes it)")
    fyndo_web = os.path.abspath(args.fyndo_web)
    plain, excerpts = paths(False), paths(True)
    with tempfile.TemporaryDirectory() as scratch:
        a = instructions(fyndo_web, args.index, plain, scratch)
        b = instructions(fyndo_web, args.index, plain + plain, scratch)
        c = instructions(fyndo_web, args.index, plain + excerpts, scratch)
    n = len(web_load.QUERIES)
    print(f"JSON e=0:           {(b - a) // n:>12,} instructions a request")
    print(f"JSON with excerpts: {(c - a) // n:>12,} instructions a request")


if __name__ == "__main__":
    main()
