#!/usr/bin/env python3
"""Runs one fyndo crawl against the fixture site served on 127.0.0.1.

The site (tests/data/crawl/site) is served by an HTTP server inside this
process, bound to 127.0.0.1 on a free port and shut down when the crawl ends.
Besides the files it serves:
  /robots.txt   the --robots file (or the site's own; "none" answers 404)
  /moved.html   a 301 redirection to /deep/d.html
  /redir/N      a 302 redirection to /redir/N+1, without end
"@PORT@" in served HTML pages is replaced by the port.

fyndo runs in the current directory with a configuration file crawl.conf:
spiderdirectory --spider, tmpdir ./tmp, delay 0, then the lines of --conf.
In the arguments after "--" and in the --conf lines, "@BASE@" stands for
http://127.0.0.1:PORT and "@PORT@" for the port.  fyndo's standard output and
error are copied with the port shown as PORT (and the running time masked);
the exit status is fyndo's.  Afterwards the requests the server saw can be listed
(--show-requests), and anything left in ./tmp is reported.  The port is
left in the file ./port for later commands of a test.
"""
import argparse
import http.server
import os
import re
import shutil
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TYPES = {".html": "text/html", ".txt": "text/plain", ".gif": "image/gif"}
# Pages served with a parameter in their content type.
CHARSET_PAGES = {"charset.html"}
RUNNING_TIME = re.compile(rb"^Running time: .*$", re.M)


def make_handler(site, robots, log):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def answer(self, status, body=b"", content_type=None, location=None):
            self.send_response(status)
            if content_type:
                self.send_header("Content-Type", content_type)
            if location:
                self.send_header("Location", location)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            log.append((time.monotonic(), self.path, self.headers.get("User-Agent", "")))
            path = self.path.split("?", 1)[0].split("#", 1)[0]
            if path == "/moved.html":
                return self.answer(301, location="/deep/d.html")
            if re.fullmatch(r"/redir/[0-9]+", path):
                return self.answer(302, location="/redir/%d" % (int(path[7:]) + 1))
            if path == "/robots.txt":
                file = robots
            else:
                file = os.path.normpath(os.path.join(site, path.lstrip("/") or "index.html"))
                if path.endswith("/"):
                    file = os.path.join(file, "index.html")
                if not file.startswith(site + os.sep):
                    file = None
            if not file or not os.path.isfile(file):
                return self.answer(404, b"not found\n", "text/plain")
            with open(file, "rb") as f:
                body = f.read()
            suffix = os.path.splitext(file)[1]
            content_type = TYPES.get(suffix, "application/octet-stream")
            if content_type == "text/html":
                body = body.replace(b"@PORT@", str(self.server.server_port).encode())
            if os.path.basename(file) in CHARSET_PAGES:
                content_type += "; charset=utf-8"
            self.answer(200, body, content_type)

    return Handler


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--fyndo", required=True)
    ap.add_argument("--spider", required=True, help="directory holding doverazudev.pl")
    ap.add_argument("--site", default=os.path.join(HERE, "site"))
    ap.add_argument("--robots", help='robots file to serve, or "none"')
    ap.add_argument("--conf", help="more configuration lines")
    ap.add_argument("--show-requests", action="store_true")
    ap.add_argument("--min-seconds", type=float,
                    help="report whether the crawl took at least this long")
    ap.add_argument("args", nargs="*")
    opts = ap.parse_args()

    site = os.path.abspath(opts.site)
    robots = os.path.join(site, "robots.txt")
    if opts.robots:
        robots = None if opts.robots == "none" else os.path.abspath(opts.robots)
    log = []
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(site, robots, log))
    port = server.server_port
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        def fill(text):
            return text.replace("@BASE@", "http://127.0.0.1:%d" % port).replace("@PORT@", str(port))

        tmp = os.path.abspath("tmp")
        os.makedirs(tmp, exist_ok=True)
        conf = "spiderdirectory %s\ntmpdir %s\ndelay 0\n" % (opts.spider, tmp)
        if opts.conf:
            with open(opts.conf) as f:
                conf += fill(f.read())
        with open("crawl.conf", "w") as f:
            f.write(conf)
        with open("port", "w") as f:
            f.write("%d\n" % port)

        started = time.monotonic()
        proc = subprocess.run([opts.fyndo] + [fill(a) for a in opts.args] + ["-c", "crawl.conf"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, timeout=240)
        took = time.monotonic() - started
    finally:
        server.shutdown()
        server.server_close()
        thread.join()

    out = RUNNING_TIME.sub(b"Running time: <masked>", proc.stdout.replace(b":%d" % port, b":PORT"))
    sys.stdout.buffer.write(out)
    sys.stdout.flush()
    sys.stderr.buffer.write(proc.stderr.replace(b":%d" % port, b":PORT"))
    sys.stderr.flush()
    if opts.show_requests:
        for _, path, agent in log:
            print("request %s [%s]" % (path, agent))
    if opts.min_seconds is not None:
        print("took at least %g seconds: %s" % (opts.min_seconds,
                                                "yes" if took >= opts.min_seconds else "no"))
    for name in sorted(os.listdir(tmp)):
        print("left in tmpdir:", name)
    shutil.rmtree(tmp, ignore_errors=True)
    return proc.returncode


if __name__ == "__main__":
    sys.exit(main())
