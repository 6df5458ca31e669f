#!/usr/bin/env python3
"""The progress line of an index run, watched through a pseudo-terminal.

  walk   a small tree indexed with standard error on a terminal (standard
         output on a pipe): the line shows the counts and the directory, cut
         to the terminal's width, control bytes of the name replaced; it is
         erased at the end; standard output and the index are the same as in
         a run without a terminal, and a run whose standard error is no
         terminal (or a quiet one, or one whose standard output shares the
         terminal above verbosity 1) writes no progress at all
  crawl  a crawl with "delay 1" of two pages from a server on 127.0.0.1: the
         line says that the run waits for the server, with the documents so far
"""
import argparse
import fcntl
import importlib.util
import http.server
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CRAWL_DATA = os.path.join(HERE, "..", "data", "crawl")
ERASE = b"\r\x1b[K"
RUNNING_TIME = re.compile(rb"^Running time: .*$", re.M)
DATE_LINE = re.compile(rb"^# Indexed on: [^\n]*$", re.M)
DEADLINE_SECONDS = 120

FYNDO = None


def fail(message):
    sys.stdout.write("FAILED: %s\n" % message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def run_on_terminal(args, cwd, columns=80, stdout_on_terminal=False):
    """Runs fyndo with standard error on a new pseudo-terminal of the given
    width; gives (terminal bytes, standard output bytes, exit status)."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    attrs = termios.tcgetattr(slave)
    attrs[1] &= ~termios.OPOST  # bytes as written, no "\n" to "\r\n"
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    proc = subprocess.Popen([FYNDO] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=slave if stdout_on_terminal else subprocess.PIPE,
                            stderr=slave)
    os.close(slave)
    terminal, out = b"", b""
    open_fds = {master: "terminal"}
    if proc.stdout:
        open_fds[proc.stdout.fileno()] = "stdout"
    deadline = time.monotonic() + DEADLINE_SECONDS
    try:
        while open_fds:
            left = deadline - time.monotonic()
            if left <= 0:
                proc.kill()
                proc.wait()
                fail("fyndo %s did not end within %d s" % (args, DEADLINE_SECONDS))
            ready, _, _ = select.select(list(open_fds), [], [], left)
            for fd in ready:
                try:
                    data = os.read(fd, 65536)
                except OSError:  # EIO: every holder of the terminal is gone
                    data = b""
                if not data:
                    del open_fds[fd]
                elif open_fds[fd] == "terminal":
                    terminal += data
                else:
                    out += data
        status = proc.wait(timeout=DEADLINE_SECONDS)
    finally:
        os.close(master)
        if proc.stdout:
            proc.stdout.close()
    return terminal, out, status


def run_plain(args, cwd):
    proc = subprocess.run([FYNDO] + args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=DEADLINE_SECONDS)
    return proc.stderr, proc.stdout, proc.returncode


def drawings(terminal):
    """The texts drawn after each erase sequence."""
    return terminal.split(ERASE)[1:]


def masked(data):
    return RUNNING_TIME.sub(b"Running time: <masked>", data)


def read(path):
    with open(path, "rb") as f:
        return DATE_LINE.sub(b"", f.read())


def scenario_walk(work):
    # The root's name holds an escape byte and is long enough to be cut.
    root = os.path.join(work, "a-rather-long-directory-name-\x1b[31m-red")
    os.makedirs(os.path.join(root, "sub"))
    for name, text in [("one.txt", "harbour lights\n"), ("two.html", "<title>Two</title>harbour\n"),
                       ("sub/three.txt", "ships " * 200)]:
        with open(os.path.join(root, name), "w") as f:
            f.write(text)

    args = ["-v", "1", "-i", root, "-f", "index.fyndora"]
    terminal, out, status = run_on_terminal(args, work, columns=40)
    check(status == 0, "index run on a terminal ended with %d" % status)
    shown = drawings(terminal)
    check(shown, "no progress line drawn: %r" % terminal)
    check(terminal.startswith(ERASE) and terminal.endswith(ERASE),
          "the terminal does not start with a drawing and end with an erase: %r" % terminal)
    check(shown[-1] == b"", "the last thing on the terminal is not an erase: %r" % terminal[-80:])
    first = shown[0]
    check(first.startswith(b"0 documents, 0.0 MB  ..."), "first drawing: %r" % first)
    check(first.endswith(b"-?[31m-red"), "the root's tail with its escape byte replaced: %r" % first)
    for text in shown:
        check(len(text) <= 39, "drawing wider than the terminal less one column: %r" % text)
        check(not re.search(rb"[\x00-\x1f\x7f]", text), "control byte in a drawing: %r" % text)
    index_on_terminal = read(os.path.join(work, "index.fyndora"))

    # Standard output and the index are those of a run without a terminal,
    # and that run writes nothing on standard error.
    err, plain_out, status = run_plain(args, work)
    check(status == 0, "plain index run ended with %d" % status)
    check(err == b"", "progress bytes without a terminal: %r" % err)
    check(masked(out) == masked(plain_out),
          "standard output differs on a terminal:\n%r\n%r" % (out, plain_out))
    check(b"3 files indexed." in out, "unexpected standard output: %r" % out)
    check(read(os.path.join(work, "index.fyndora")) == index_on_terminal, "the index differs")

    # No line at verbosity 0, none when standard output shares the terminal
    # above verbosity 1; above verbosity 1 with standard output on a pipe, yes.
    for verbosity, stdout_on_terminal, expected in [("0", False, False), ("3", True, False),
                                                    ("1", True, True), ("3", False, True)]:
        terminal, out, status = run_on_terminal(["-v", verbosity, "-i", root, "-f", "index.fyndora"],
                                                work, stdout_on_terminal=stdout_on_terminal)
        check(status == 0, "-v %s ended with %d" % (verbosity, status))
        check((ERASE in terminal) == expected,
              "-v %s, standard output on the terminal %s: progress %s expected: %r"
              % (verbosity, stdout_on_terminal, expected, terminal))

    # A fatal message after the walk starts on a line of its own.
    terminal, _, status = run_on_terminal(["-v", "1", "-i", root, "-f", os.path.join(work, "no/such/x")],
                                          work)
    check(status == 255, "unwritable index: status %d" % status)
    at = terminal.find(b"fyndo: ")
    check(at >= 0, "no fatal message: %r" % terminal)
    check(at == 0 or terminal[:at].endswith(ERASE) or terminal[:at].endswith(b"\n"),
          "the fatal message starts inside the line: %r" % terminal)


def scenario_crawl(work):
    if subprocess.run(["perl", "-MHTML::LinkExtor", "-MURI", "-e", "1"],
                      stderr=subprocess.DEVNULL).returncode != 0:
        print("skipped: the spider script's Perl modules are missing")
        sys.exit(77)
    crawl_module = importlib.util.spec_from_file_location("run_crawl", os.path.join(CRAWL_DATA, "run_crawl.py"))
    run_crawl = importlib.util.module_from_spec(crawl_module)
    crawl_module.loader.exec_module(run_crawl)
    site = os.path.abspath(os.path.join(CRAWL_DATA, "site"))
    ports = {}
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), run_crawl.make_handler(site, os.path.join(site, "robots.txt"), [], ports, "http"))
    ports["http"] = server.server_port
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        base = "http://127.0.0.1:%d" % server.server_port
        os.makedirs(os.path.join(work, "tmp"))
        with open(os.path.join(work, "crawl.conf"), "w") as f:
            f.write("spiderdirectory %s\ntmpdir %s\ndelay 1\nmaxdepth 1\n"
                    % (os.path.join(HERE, "..", "..", "spider"), os.path.join(work, "tmp")))
        terminal, out, status = run_on_terminal(
            ["-S", "http", "-v", "1", "-c", "crawl.conf", "-i", base + "/index.html", base + "/a.html"],
            work, columns=200)
    finally:
        server.shutdown()
        server.server_close()
        thread.join()
    check(status == 0, "crawl ended with %d: %r" % (status, terminal))
    check(b"2 files indexed." in out, "unexpected standard output: %r" % out)
    shown = drawings(terminal)
    check(shown and shown[-1] == b"", "the line is not erased at the end: %r" % terminal)
    waiting = (" waiting 1 s for %s/" % base).encode()
    # The robots file was fetched just before the first page, and the first
    # page just before the second: each page waits for the server.
    check(any(t.startswith(b"0 documents, 0.0 MB") and t.endswith(waiting) for t in shown),
          "no wait shown before the first page: %r" % shown)
    check(any(t.startswith(b"1 document, 0.0 MB") and t.endswith(waiting) for t in shown),
          "no wait shown before the second page: %r" % shown)
    check(any(t.endswith(b"  " + base.encode() + b"/index.html") for t in shown),
          "the URL being fetched is not shown: %r" % shown)


def main():
    global FYNDO
    ap = argparse.ArgumentParser()
    ap.add_argument("--fyndo", required=True)
    ap.add_argument("scenario", choices=["walk", "crawl"])
    opts = ap.parse_args()
    FYNDO = os.path.abspath(opts.fyndo)
    work = tempfile.mkdtemp(prefix="fyndo-progress-")
    try:
        {"walk": scenario_walk, "crawl": scenario_crawl}[opts.scenario](work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
