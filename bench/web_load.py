#!/usr/bin/env python3
"""Load run of fyndo-web on loopback, against one `fyndo -w` per query.

Makes a corpus of COPIES copies of a document tree (the Python manual by
default) unless it is there, indexes it with fyndo, starts
`fyndo-web -l 127.0.0.1:0` on the index and measures, every phase bounded
in requests and seconds:

  single   one client: p50 of `fyndo -w QUERY -m 10 -f INDEX` started once
           per query, then p50 of the JSON answer without excerpts (e=0) and
           with them, each as a ratio of the fyndo -w p50;
  many     CLIENTS clients at once, each on its own kept-alive connection,
           a mix of JSON with and without excerpts and the HTML page: p50,
           p99, the slowest request, and requests refused or dropped;
  slow     IDLE connections that send nothing and DRIP that send a request
           one byte every 3 s, held open while one client asks as in
           `single`: its p50, p99 and slowest request beside them;
  body     four clients that announce a body of 1 GB on POST and on GET
           (and one chunked) and send as much as the server takes for a
           few seconds: the answers, and the server's peak resident memory.

Prints the figures and the targets beside them; never checks a target.
Exit status 1 when requests failed.  The server is stopped by its process id.

usage: bench/web_load.py --fyndo build/fyndo --fyndo-web build/fyndo-web
           [--tree DIR] [--copies 4] [--corpus DIR] [--index FILE]
           [--phases single,many,slow,body] [--requests N] [--clients 64]
"""
import argparse
import http.client
import itertools
import json
import os
import re
import select
import shutil
import signal
import socket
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
SECONDS_LIMIT = 120  # of any one phase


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


def query_parameters(query):
    parameters = {}
    if query.startswith("t="):
        parameters["t"] = "t"
        query = query[2:]
    parameters["q"] = query
    return parameters


def request_path(number):
    query = QUERIES[number % len(QUERIES)]
    kind, extra = KINDS[(number // len(QUERIES)) % len(KINDS)]
    parameters = query_parameters(query)
    parameters.update(extra)
    route = "/" if kind == "page" else "/api/search"
    return kind, route + "?" + urllib.parse.urlencode(parameters)


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))] if ordered else 0.0


def ms(seconds):
    return f"{seconds * 1000:7.2f} ms"


def resident_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def timed_gets(port, paths, seconds_limit=SECONDS_LIMIT):
    """One kept-alive client: the time of each request, and the failures."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    times, failures = [], []
    deadline = time.monotonic() + seconds_limit
    for path in paths:
        if time.monotonic() > deadline:
            break
        began = time.perf_counter()
        try:
            connection.request("GET", path)
            response = connection.getresponse()
            response.read()
            if response.status != 200:
                failures.append((path, response.status))
        except (OSError, http.client.HTTPException) as error:
            failures.append((path, repr(error)))
            connection.close()
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        times.append(time.perf_counter() - began)
    connection.close()
    return times, failures


def phase_single(args, port):
    rounds = max(1, args.requests // (4 * len(QUERIES)))
    process_times = []
    for _ in range(rounds):
        for query in QUERIES:
            words = query_parameters(query)
            command = [args.fyndo, "-w", words["q"], "-m", "10", "-f", args.index]
            if "t" in words:
                command += ["-t", words["t"]]
            began = time.perf_counter()
            subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
            process_times.append(time.perf_counter() - began)
    base = percentile(process_times, 0.5)
    print(f"single: fyndo -w -m 10, one process per query: {len(process_times)} runs, p50 {ms(base)}")
    figures = {}
    for label, extra in (("JSON e=0", {"e": "0"}), ("JSON with excerpts", {})):
        paths = []
        for _ in range(rounds):
            for query in QUERIES:
                parameters = query_parameters(query)
                parameters.update(extra)
                paths.append("/api/search?" + urllib.parse.urlencode(parameters))
        timed_gets(port, paths[:len(QUERIES)])  # warm the page cache
        times, failures = timed_gets(port, paths)
        p50 = percentile(times, 0.5)
        figures[label] = p50 / base if base else 0
        print(f"single: {label:18}: {len(times)} requests, p50 {ms(p50)} = {figures[label]:.2f} x fyndo -w, "
              f"p99 {ms(percentile(times, 0.99))}, {len(failures)} failed")
    print(f"  targets: e=0 at most 0.50 x, with excerpts at most 1.00 x")
    return 0


def phase_many(args, port):
    numbers = itertools.count()
    lock = threading.Lock()
    results = []  # (kind, seconds, ok)
    failures = []
    deadline = time.monotonic() + SECONDS_LIMIT

    def client():
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        while time.monotonic() < deadline:
            with lock:
                number = next(numbers)
            if number >= args.requests:
                break
            kind, path = request_path(number)
            began = time.perf_counter()
            ok, outcome = False, None
            try:
                connection.request("GET", path)
                response = connection.getresponse()
                body = response.read()
                outcome = response.status
                ok = response.status == 200 and (kind == "page" or "total" in json.loads(body))
            except (OSError, http.client.HTTPException, ValueError) as error:
                outcome = repr(error)
                connection.close()
                connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            with lock:
                results.append((kind, time.perf_counter() - began, ok))
                if not ok and len(failures) < 5:
                    failures.append((path, outcome))
        connection.close()

    began = time.perf_counter()
    threads = [threading.Thread(target=client) for _ in range(args.clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    elapsed = time.perf_counter() - began
    failed = sum(1 for _, _, ok in results if not ok)
    print(f"many: {len(results)} requests from {args.clients} clients in {elapsed:.2f} s: "
          f"{len(results) / elapsed:.1f} requests/s, {failed} refused or dropped")
    for path, outcome in failures:
        print(f"  failed: {path}: {outcome}")
    for kind in ["all"] + [name for name, _ in KINDS]:
        times = [seconds for name, seconds, _ in results if kind in ("all", name)]
        print(f"  {kind:9} {len(times):5} requests  p50 {ms(percentile(times, 0.50))}  "
              f"p99 {ms(percentile(times, 0.99))}  slowest {ms(max(times) if times else 0)}")
    print("  targets: p99 at most 100 ms, none over 1 s, nothing refused or dropped")
    return 1 if failed else 0


def phase_slow(args, port):
    stop = threading.Event()
    idle, dripping = [], []
    for _ in range(args.idle):
        idle.append(socket.create_connection(("127.0.0.1", port), timeout=5))
    request = b"GET /api/search?q=tutorial HTTP/1.1\r\nHost: x\r\nUser-Agent: drip\r\n" + b"X-Pad: a\r\n" * 50

    def drip():
        sockets = []
        for _ in range(args.drip):
            try:
                sockets.append(socket.create_connection(("127.0.0.1", port), timeout=5))
            except OSError:
                pass
        dripping.extend(sockets)
        at = 0
        while not stop.is_set() and at < len(request):
            for connection in sockets:
                try:
                    connection.send(request[at:at + 1])
                except OSError:
                    pass
            at += 1
            stop.wait(3)

    dripper = threading.Thread(target=drip)
    dripper.start()
    time.sleep(1)
    paths = []
    for _ in range(max(1, args.requests // (2 * len(QUERIES)))):
        for query in QUERIES:
            parameters = query_parameters(query)
            parameters["e"] = "0"
            paths.append("/api/search?" + urllib.parse.urlencode(parameters))
    times, failures = timed_gets(port, paths, seconds_limit=60)
    stop.set()
    dripper.join()
    for connection in idle + dripping:
        connection.close()
    print(f"slow: {args.idle} idle and {len(dripping)} dripping connections open; one client beside them: "
          f"{len(times)} requests, p50 {ms(percentile(times, 0.5))}, p99 {ms(percentile(times, 0.99))}, "
          f"slowest {ms(max(times) if times else 0)}, {len(failures)} failed")
    print("  target: the client's latency as without them (compare `single: JSON e=0`)")
    return 1 if failures else 0


def phase_body(args, port, pid):
    announced = 1 << 30
    outcomes = []
    peak = [resident_kb(pid)]
    lock = threading.Lock()

    def sender(method, chunked):
        connection = socket.create_connection(("127.0.0.1", port), timeout=10)
        head = f"{method} /api/search?q=x HTTP/1.1\r\nHost: x\r\n"
        head += "Transfer-Encoding: chunked\r\n\r\n" if chunked else f"Content-Length: {announced}\r\n\r\n"
        connection.sendall(head.encode())
        block = b"x" * 65536
        sent = 0
        deadline = time.monotonic() + 5
        answer = b""
        connection.setblocking(False)
        while time.monotonic() < deadline and sent < announced:
            _, writable, _ = select.select([], [connection], [], 0.2)
            try:
                readable, _, _ = select.select([connection], [], [], 0)
                if readable:
                    chunk = connection.recv(65536)
                    if not chunk:
                        break
                    answer += chunk
                if writable:
                    sent += connection.send(block)
            except OSError:
                break
        connection.close()
        status = answer.split(b"\r\n", 1)[0].decode(errors="replace") if answer else "no answer"
        with lock:
            outcomes.append(f"{method}{' chunked' if chunked else ''}: {status}, {sent / 1e6:.1f} MB taken")

    threads = [threading.Thread(target=sender, args=a)
               for a in (("POST", False), ("PUT", False), ("GET", False), ("GET", True))]
    for thread in threads:
        thread.start()
    while any(thread.is_alive() for thread in threads):
        peak.append(resident_kb(pid))
        time.sleep(0.05)
    for thread in threads:
        thread.join()
    print(f"body: four clients announcing 1 GB bodies (and one chunked): server resident memory "
          f"{peak[0] / 1024:.1f} MB before, peak {max(peak) / 1024:.1f} MB")
    for outcome in sorted(outcomes):
        print(f"  {outcome}")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fyndo", required=True)
    parser.add_argument("--fyndo-web", required=True)
    parser.add_argument("--tree", default="/usr/share/doc/python3.11/html")
    parser.add_argument("--copies", type=int, default=4)
    parser.add_argument("--corpus", default="/work/scratch/web/py4")
    parser.add_argument("--index", default="/work/scratch/web/py4.fyndora")
    parser.add_argument("--phases", default="single,many,slow,body")
    parser.add_argument("--requests", type=int, default=2000)
    parser.add_argument("--clients", type=int, default=64)
    parser.add_argument("--idle", type=int, default=200)
    parser.add_argument("--drip", type=int, default=100)
    args = parser.parse_args()
    args.fyndo, args.fyndo_web = os.path.abspath(args.fyndo), os.path.abspath(args.fyndo_web)

    if not os.path.isdir(args.corpus):
        for copy in range(1, args.copies + 1):
            shutil.copytree(args.tree, os.path.join(args.corpus, f"copy{copy}"), symlinks=True)
    if not os.path.exists(args.index):
        began = time.monotonic()
        subprocess.run([args.fyndo, "-i", args.corpus, "-f", args.index, "-v", "0"], check=True,
                       stdout=subprocess.DEVNULL)
        print(f"indexed {args.corpus} in {time.monotonic() - began:.1f} s")
    print(f"index {args.index}: {os.path.getsize(args.index) / 1e6:.1f} MB; "
          f"load average {os.getloadavg()[0]:.2f} on {os.cpu_count()} cores")

    status = 0
    process, port = start_server(args.fyndo_web, args.index)
    try:
        phases = args.phases.split(",")
        if "single" in phases:
            status |= phase_single(args, port)
        if "many" in phases:
            status |= phase_many(args, port)
        if "slow" in phases:
            status |= phase_slow(args, port)
        if "body" in phases:
            status |= phase_body(args, port, process.pid)
    finally:
        stop_server(process)
    return status


if __name__ == "__main__":
    sys.exit(main())
