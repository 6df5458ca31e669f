#!/usr/bin/env python3
"""Runs one fyndo crawl against the fixture site served on 127.0.0.1.

The site (tests/data/crawl/site) is served by an HTTP server inside this
process, bound to 127.0.0.1 on a free port and shut down when the crawl ends.
Besides the files it serves:
  /robots.txt   the --robots file (or the site's own; "none" answers 404)
  /moved.html   a 301 redirection to /deep/d.html
  /redir/N      a 302 redirection to /redir/N+1, without end
  /big/N        an HTML page of N bytes (its Content-Length told); /big-untold/N
                the same without Content-Length
A file redirects.txt in the site, of lines "FROM TO", makes each path FROM
a 301 redirection to TO.  With --validators the files are served with an
ETag (of their bytes as served; not for paths below /plain/ or /bare/) and
a Last-Modified time (their modification time; not below /bare/), and a
request that names them (If-None-Match, or else If-Modified-Since) is
answered 304 while they hold; --show-requests marks those answers.
"@PORT@" in served HTML pages is replaced by the port.

With --https the same site is served over HTTPS as well, on a second free
port of 127.0.0.1 (shown as TLSPORT, "@TLSPORT@" in served pages), by a
server certificate for 127.0.0.1 and localhost that a test CA signed; the CA
and the certificate are made with openssl in ./tls.  fyndo runs with
SSL_CERT_FILE naming that CA (--https trusted), or another CA made beside it
(--https untrusted), so it trusts no certificate of the system's store.

fyndo runs in the current directory with a configuration file crawl.conf:
spiderdirectory --spider, tmpdir ./tmp, delay 0, then the lines of --conf.
In the arguments after "--" and in the --conf lines, "@BASE@" stands for
http://127.0.0.1:PORT and "@PORT@" for the port, "@HTTPS@" and "@TLSPORT@"
likewise for the HTTPS server.  fyndo's standard output and
error are copied with the port shown as PORT (and the running time masked);
the exit status is fyndo's.  Afterwards the requests the server saw can be listed
(--show-requests; "https" marks those of the HTTPS server), and anything left
in ./tmp is reported.  The port is left in the file ./port for later commands
of a test, the HTTPS port in ./tlsport.  Both servers run in this process and
end with it.
"""
import argparse
import email.utils
import hashlib
import http.server
import os
import re
import shutil
import ssl
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TYPES = {".html": "text/html", ".txt": "text/plain", ".gif": "image/gif"}
# Pages served with a parameter in their content type.
CHARSET_PAGES = {"charset.html"}
RUNNING_TIME = re.compile(rb"^Running time: .*$", re.M)


def make_certificates(directory):
    """Makes a CA, a server certificate for 127.0.0.1 and localhost signed by
    it, and a second CA that signed nothing; gives the paths of the three."""
    os.makedirs(directory, exist_ok=True)

    def openssl(*args):
        proc = subprocess.run(["openssl"] + list(args), cwd=directory, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        if proc.returncode != 0:
            raise RuntimeError("openssl %s failed:\n%s" % (args[0], proc.stdout.decode("latin-1")))

    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    for name in ("ca", "other-ca"):
        openssl("req", "-x509", *key, "-keyout", name + ".key", "-out", name + ".pem", "-days", "2",
                "-subj", "/CN=fyndo test %s" % name,
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", *key, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(directory, "server.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-set_serial", "1", "-days", "2", "-extfile", "server.ext", "-out", "server.pem")
    return tuple(os.path.join(directory, name) for name in ("ca.pem", "other-ca.pem", "server.pem"))


def http_date(seconds):
    return email.utils.formatdate(seconds, usegmt=True)


def make_handler(site, robots, log, ports, scheme, validators=False):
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

        def big_page(self, size, told):
            """An HTML page of `size` bytes, made as it is sent: a title, then
            numbered words."""
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            if told:
                self.send_header("Content-Length", str(size))
            else:
                self.close_connection = True
            self.end_headers()
            data = b"<html><head><title>Big page</title></head><body>\n"
            sent, number = 0, 0
            try:
                while sent < size:
                    # Lines of 12 bytes, "word" and a number, 5000 at a time.
                    while len(data) < 60000:
                        data += b"".join(b"word%07d\n" % n for n in range(number, number + 5000))
                        number += 5000
                    piece = data[:size - sent]
                    self.wfile.write(piece)
                    sent += len(piece)
                    data = b""
            except (BrokenPipeError, ConnectionResetError):
                pass  # the spider stopped reading: the page was cut

        def do_GET(self):
            path_shown = self.path if scheme == "http" else "%s %s" % (scheme, self.path)
            log.append([time.monotonic(), path_shown, self.headers.get("User-Agent", ""), None])
            path = self.path.split("?", 1)[0].split("#", 1)[0]
            redirects = os.path.join(site, "redirects.txt")
            if os.path.isfile(redirects):
                with open(redirects) as f:
                    for line in f:
                        words = line.split()
                        if len(words) == 2 and words[0] == path:
                            return self.answer(301, location=words[1])
            if path == "/moved.html":
                return self.answer(301, location="/deep/d.html")
            if re.fullmatch(r"/redir/[0-9]+", path):
                return self.answer(302, location="/redir/%d" % (int(path[7:]) + 1))
            big = re.fullmatch(r"/big(-untold)?/([0-9]+)", path)
            if big:
                return self.big_page(int(big.group(2)), told=not big.group(1))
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
                body = body.replace(b"@PORT@", str(ports["http"]).encode())
                body = body.replace(b"@TLSPORT@", str(ports.get("https", "")).encode())
            if os.path.basename(file) in CHARSET_PAGES:
                content_type += "; charset=utf-8"
            if not validators:
                return self.answer(200, body, content_type)
            headers = {}
            if not path.startswith(("/plain/", "/bare/")):
                headers["ETag"] = '"%s"' % hashlib.md5(body).hexdigest()[:16]
            modified = int(os.stat(file).st_mtime)
            if not path.startswith("/bare/"):
                headers["Last-Modified"] = http_date(modified)
            asked_tag = self.headers.get("If-None-Match")
            asked_time = self.headers.get("If-Modified-Since")
            unchanged = False
            if asked_tag is not None:
                unchanged = asked_tag == headers.get("ETag")
            elif asked_time is not None:
                try:
                    unchanged = modified <= email.utils.parsedate_to_datetime(asked_time).timestamp()
                except (TypeError, ValueError):
                    unchanged = False
            if unchanged:
                log[-1][3] = 304
                self.send_response(304)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.end_headers()
                return
            self.send_response(200)
            self.send_header("Content-Type", content_type)
            for name, value in headers.items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    return Handler


def start_server(handler, context=None, port=None):
    """Serves on 127.0.0.1 on a free port of five digits (so that offsets in
    a dump of the index do not depend on the port), or on the port given, in
    a thread."""
    if port:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        return server, thread
    for attempt in range(50):
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        if server.server_port >= 10000 or attempt == 49:
            break
        server.server_close()
    if context:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    return server, thread


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--fyndo", required=True)
    ap.add_argument("--spider", required=True, help="directory holding doverazudev.pl")
    ap.add_argument("--site", default=os.path.join(HERE, "site"))
    ap.add_argument("--robots", help='robots file to serve, or "none"')
    ap.add_argument("--conf", help="more configuration lines")
    ap.add_argument("--show-requests", action="store_true")
    ap.add_argument("--https", choices=("trusted", "untrusted"),
                    help="serve the site over HTTPS too, with a certificate fyndo trusts or not")
    ap.add_argument("--validators", action="store_true",
                    help="serve ETag and Last-Modified, and answer 304 to requests that name them")
    ap.add_argument("--same-port", action="store_true",
                    help="serve on the port of ./port when there is one (a later crawl of the same URLs)")
    ap.add_argument("--min-seconds", type=float,
                    help="report whether the crawl took at least this long")
    ap.add_argument("args", nargs="*")
    opts = ap.parse_args()

    site = os.path.abspath(opts.site)
    robots = os.path.join(site, "robots.txt")
    if opts.robots:
        robots = None if opts.robots == "none" else os.path.abspath(opts.robots)
    log = []
    ports = {}
    env = dict(os.environ)
    servers = []
    try:
        same_port = None
        if opts.same_port and os.path.exists("port"):
            with open("port") as f:
                same_port = int(f.read())
        servers.append(start_server(make_handler(site, robots, log, ports, "http", opts.validators),
                                    port=same_port))
        ports["http"] = port = servers[0][0].server_port
        if opts.https:
            ca, other_ca, certificate = make_certificates(os.path.abspath("tls"))
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(certificate, os.path.join(os.path.dirname(certificate), "server.key"))
            servers.append(start_server(make_handler(site, robots, log, ports, "https"), context))
            ports["https"] = servers[1][0].server_port
            env["SSL_CERT_FILE"] = ca if opts.https == "trusted" else other_ca
            with open("tlsport", "w") as f:
                f.write("%d\n" % ports["https"])

        def fill(text):
            text = text.replace("@BASE@", "http://127.0.0.1:%d" % port).replace("@PORT@", str(port))
            if "https" in ports:
                text = text.replace("@HTTPS@", "https://127.0.0.1:%d" % ports["https"])
                text = text.replace("@TLSPORT@", str(ports["https"]))
            return text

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
                              stdin=subprocess.DEVNULL, env=env, timeout=240)
        took = time.monotonic() - started
    finally:
        for server, thread in servers:
            server.shutdown()
            server.server_close()
            thread.join()

    def mask_ports(text):
        for scheme, shown in (("https", b":TLSPORT"), ("http", b":PORT")):
            if scheme in ports:
                text = text.replace(b":%d" % ports[scheme], shown)
        return text

    out = RUNNING_TIME.sub(b"Running time: <masked>", mask_ports(proc.stdout))
    sys.stdout.buffer.write(out)
    sys.stdout.flush()
    sys.stderr.buffer.write(mask_ports(proc.stderr))
    sys.stderr.flush()
    if opts.show_requests:
        for _, path, agent, answered in log:
            print("request %s [%s]%s" % (path, agent, " 304" if answered == 304 else ""))
    if opts.min_seconds is not None:
        print("took at least %g seconds: %s" % (opts.min_seconds,
                                                "yes" if took >= opts.min_seconds else "no"))
    for name in sorted(os.listdir(tmp)):
        print("left in tmpdir:", name)
    shutil.rmtree(tmp, ignore_errors=True)
    return proc.returncode


if __name__ == "__main__":
    sys.exit(main())
