#!/usr/bin/env python3
"""Load run of fyndo-web: many clients at once on loopback.

Indexes a corpus with fyndo (-j 2) unless the index file is there already,
starts `fyndo-web -l 127.0.0.1:0` on it, and sends REQUESTS requests from
CLIENTS concurrent clients (each on its own kept-alive connection): a mix of
queries, as JSON with the excerpts, as JSON without them (e=0) and as the
HTML page.  Prints requests per second and the 50th and 99th percentile
latency, overall and by kind, and the number of failed requests (exit status
1 when any failed).  Figures are printed, never checked against a target.
The server is stopped by its process id.

usage: bench/web_load.py --fyndo build/fyndo --fyndo-web build/fyndo-web
                         [--corpus DIR] [--index FILE] [--requests N] [--clients N]
"""
import argparse
import http.client
import itertools
import json
import os
import re
import select
import signal
import subprocess
import sys
import threading
import time
import urllib.parse

QUERIES = [
    "tutorial", "dictionary", "exception and handling", "socket timeout", "lambda", "unicode or bytes",
    "thread*", "iterator not generator", "decorator", "t=string format", "regular expression",
    "file and (open or close)", "import module", "class inheritance", "list comprehension", "zipfile",
]
KINDS = [("json", {}), ("json e=0", {"e": "0"}), ("page", {})]


def start_server(fyndo_web, index):
    process = subprocess.Popen([fyndo_web, "-l", "127.0.0.1:0", "-f", index],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    line = b""
    deadline = time.monotonic() + 20
    while not line.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([process.stdout], [], [], 0.2)
        if ready:
            chunk = os.read(process.stdout.fileno(), 4096)
            if not chunk:
                break
            line += chunk
    found = re.match(rb"fyndo-web: listening on http://127\.0\.0\.1:(\d+)/\n$", line)
    if not found:
        stop_server(process)
        sys.exit(f"web_load: fyndo-web printed no address: {line!r}")
    return process, int(found.group(1))


def stop_server(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=20)


def request_path(number):
    query = QUERIES[number % len(QUERIES)]
    kind, extra = KINDS[(number // len(QUERIES)) % len(KINDS)]
    parameters = {}
    if query.startswith("t="):
        parameters["t"] = "t"
        query = query[2:]
    parameters["q"] = query
    parameters.update(extra)
    route = "/" if kind == "page" else "/api/search"
    return kind, route + "?" + urllib.parse.urlencode(parameters)


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))] if ordered else 0.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fyndo", required=True)
    parser.add_argument("--fyndo-web", required=True)
    parser.add_argument("--corpus", default="/work/scratch/fyndo-compare/big")
    parser.add_argument("--index", default="/work/scratch/fyndo-web-load.fyndora")
    parser.add_argument("--requests", type=int, default=2000)
    parser.add_argument("--clients", type=int, default=16)
    args = parser.parse_args()

    if not os.path.exists(args.index):
        began = time.monotonic()
        subprocess.run([args.fyndo, "-i", args.corpus, "-f", args.index, "-j", "2", "-v", "0"], check=True,
                       stdout=subprocess.DEVNULL)
        print(f"indexed {args.corpus} in {time.monotonic() - began:.1f} s")
    print(f"index {args.index}: {os.path.getsize(args.index) / 1e6:.1f} MB; "
          f"load average {os.getloadavg()[0]:.2f} on {os.cpu_count()} cores")

    process, port = start_server(args.fyndo_web, args.index)
    numbers = itertools.count()
    lock = threading.Lock()
    results = []  # (kind, seconds, ok)
    failures = []  # (path, status or error), the first few

    def client():
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        while True:
            with lock:
                number = next(numbers)
            if number >= args.requests:
                break
            kind, path = request_path(number)
            began = time.perf_counter()
            ok = False
            outcome = None
            try:
                connection.request("GET", path)
                response = connection.getresponse()
                body = response.read()
                outcome = response.status
                ok = response.status == 200
                if ok and kind != "page":
                    ok = "total" in json.loads(body)
            except (OSError, http.client.HTTPException, ValueError) as error:
                outcome = repr(error)
                connection.close()
                connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
            with lock:
                results.append((kind, time.perf_counter() - began, ok))
                if not ok and len(failures) < 5:
                    failures.append((path, outcome))
        connection.close()

    try:
        began = time.perf_counter()
        threads = [threading.Thread(target=client) for _ in range(args.clients)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        elapsed = time.perf_counter() - began
    finally:
        stop_server(process)

    failed = sum(1 for _, _, ok in results if not ok)
    print(f"{len(results)} requests from {args.clients} clients in {elapsed:.2f} s: "
          f"{len(results) / elapsed:.1f} requests/s, {failed} failed")
    for path, outcome in failures:
        print(f"  failed: {path}: {outcome}")
    for kind in ["all"] + [name for name, _ in KINDS]:
        times = [seconds for name, seconds, _ in results if kind in ("all", name)]
        print(f"  {kind:9} {len(times):5} requests  p50 {percentile(times, 0.50) * 1000:7.1f} ms  "
              f"p99 {percentile(times, 0.99) * 1000:7.1f} ms")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
