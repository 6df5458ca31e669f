#!/usr/bin/env python3
"""End-to-end test of fyndo-web over loopback.

Builds two small index files with fyndo, starts `fyndo-web -l 127.0.0.1:0`
on them, reads the address it prints, and checks the JSON answer (merged
hits, paging, properties, escaping), the page, the documents /doc serves
and those it refuses, the refused requests, slow clients beside a normal
one, the CGI mode and the clean end on SIGTERM and SIGINT.  Every wait is
bounded; the server is stopped by its process id, also when a check fails.

usage: http_test.py --fyndo PROGRAM --fyndo-web PROGRAM
"""
import argparse
import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

ARGS = None
WAIT_SECONDS = 20
# Connections that send nothing, and that send a request a byte at a time,
# held open beside a client that asks (many more than any pool of threads).
IDLE_CLIENTS = 200
DRIPPING_CLIENTS = 100


def write(path, text):
    with open(path, "w", encoding="latin-1") as out:
        out.write(text)


class Server:
    """fyndo-web on a free loopback port, ended by its process id."""

    def __init__(self, *arguments, cwd):
        self.process = subprocess.Popen(
            [ARGS.fyndo_web, "-l", "127.0.0.1:0", *arguments], cwd=cwd,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.base = None
        line = b""
        deadline = time.monotonic() + WAIT_SECONDS
        while not line.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([self.process.stdout], [], [], 0.2)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 4096)
                if not chunk:
                    break
                line += chunk
        found = re.match(rb"fyndo-web: listening on (http://127\.0\.0\.1:\d+/)\n$", line)
        if not found:
            self.stop()
            raise AssertionError(f"no address printed: {line!r}")
        self.base = found.group(1).decode()

    def get(self, route, **query):
        url = self.base + route.lstrip("/")
        if query:
            url += "?" + urllib.parse.urlencode(query, doseq=True)
        try:
            with urllib.request.urlopen(url, timeout=WAIT_SECONDS) as response:
                return response.status, response.headers, response.read()
        except urllib.error.HTTPError as error:
            return error.code, error.headers, error.read()

    def search(self, **query):
        status, headers, body = self.get("/api/search", **query)
        assert headers["Content-Type"].startswith("application/json"), headers["Content-Type"]
        return status, json.loads(body)

    def stop(self, signal_number=signal.SIGTERM):
        """Sends the signal and returns the exit status (None if it had to be killed)."""
        if self.process.poll() is None:
            self.process.send_signal(signal_number)
        try:
            status = self.process.wait(timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=WAIT_SECONDS)
            status = None
        self.process.stdout.close()
        self.process.stderr.close()
        return status


class FyndoWeb(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="fyndo-web-test-")
        root = cls.folder.name
        for name in ("one", "two"):
            os.mkdir(os.path.join(root, name))
        write(os.path.join(root, "search.conf"), "MetaNames author\nPropertyNames author\n")
        write(os.path.join(root, "one", "hostile.html"),
              '<title>&lt;script&gt;alert(1)&lt;/script&gt; &amp;amp;</title>'
              '<meta name="author" content="A &amp; B \\ C">apple tart')
        write(os.path.join(root, "one", "plain.html"), "<title>Caf\xe9</title>apple apple")
        for number in range(12):
            write(os.path.join(root, "two", f"doc{number:02}.html"),
                  f"<title>Doc {number}</title>" + "apple " * (number + 1) + "filler " * 20)
        write(os.path.join(root, "secret.txt"), "not indexed\n")
        write(os.path.join(root, "one", "later.html"), "<title>Later</title>apple")
        write(os.path.join(root, "one", "linked.html"), "<title>Linked</title>apple")
        write(os.path.join(root, "one", "a\"b.txt"), "apple quoted name")
        write(os.path.join(root, "one", "README"), "apple caf\xe9 readme\n")
        write(os.path.join(root, "one", "style.css"), "body { color: red }\n")
        os.mkdir(os.path.join(root, "one", ".hidden"))
        write(os.path.join(root, "one", ".hidden", "x.css"), "body { color: blue }\n")
        for name in ("one", "two"):
            subprocess.run([ARGS.fyndo, "-i", name, "-c", "search.conf", "-f", f"{name}.fyndora", "-v", "0"],
                           cwd=root, check=True, stdout=subprocess.DEVNULL, timeout=WAIT_SECONDS * 3)
        # After indexing: a file the index does not hold, and an indexed file
        # replaced by a link that leads out of the tree.
        write(os.path.join(root, "one", "unindexed.html"), "<title>New</title>apple")
        os.remove(os.path.join(root, "one", "later.html"))
        os.symlink(os.path.join(root, "secret.txt"), os.path.join(root, "one", "later.html"))
        # An indexed file replaced by a hard link to another; a file named as
        # the record of a"b.txt stores it, which no rule let in.
        os.remove(os.path.join(root, "one", "linked.html"))
        os.link(os.path.join(root, "secret.txt"), os.path.join(root, "one", "linked.html"))
        write(os.path.join(root, "one", "a%22b.txt"), "apple secret of the excluded file")
        cls.server = Server("-f", "one.fyndora", "two.fyndora", "-c", "search.conf", "-p", "author", cwd=root)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.folder.cleanup()

    def test_answer_merges_both_files_and_pages(self):
        status, answer = self.server.search(q="apple", p="author", n="100")
        self.assertEqual(status, 200)
        self.assertEqual(answer["query"], "apple")
        self.assertEqual(answer["total"], 18)
        ranks = [hit["rank"] for hit in answer["hits"]]
        self.assertEqual(ranks, sorted(ranks, reverse=True))
        self.assertEqual({hit["index"] for hit in answer["hits"]}, {"one.fyndora", "two.fyndora"})
        later = [hit for hit in answer["hits"] if hit["path"] == "one/later.html"]
        self.assertEqual([hit["excerpt"] for hit in later], [""])  # a link now: not read
        hostile = [hit for hit in answer["hits"] if hit["path"].endswith("hostile.html")][0]
        self.assertEqual(hostile["title"], "<script>alert(1)</script> &amp;")
        self.assertEqual(hostile["properties"], {"author": "A & B \\ C"})
        # -p of the server names the properties when a request names none.
        default = [hit for hit in self.server.search(q="apple", n="100")[1]["hits"] if hit["path"] == hostile["path"]]
        self.assertEqual(default[0]["properties"], {"author": "A & B \\ C"})
        # The excerpt shows the text the index read, the title left out.
        self.assertEqual(hostile["excerpt"], "<mark>apple</mark> tart")
        self.assertIsInstance(hostile["size"], int)
        # e=0: the same hits without excerpts.
        bare = self.server.search(q="apple", p="author", n="100", e="0")[1]
        self.assertEqual({hit["excerpt"] for hit in bare["hits"]}, {""})
        self.assertEqual(bare["hits"], [dict(hit, excerpt="") for hit in answer["hits"]])
        plain = [hit for hit in answer["hits"] if hit["path"].endswith("plain.html")][0]
        self.assertEqual(plain["title"], "Caf\u00e9")
        self.assertEqual([index["file"] for index in answer["indexes"]], ["one.fyndora", "two.fyndora"])
        self.assertIn("Counts", answer["indexes"][1]["header"])

        # Pages of ten cut the same merged list.
        pages = [self.server.search(q="apple", p="author", start=str(start))[1] for start in (0, 10)]
        self.assertEqual([len(page["hits"]) for page in pages], [10, 8])
        self.assertEqual(pages[0]["hits"] + pages[1]["hits"], answer["hits"])
        self.assertEqual(self.server.search(q="apple", start="18")[1]["hits"], [])

    def test_page(self):
        status, headers, body = self.server.get("/", q="apple")
        page = body.decode("utf-8")
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/html"))
        self.assertIn("default-src 'none'", headers["Content-Security-Policy"])
        self.assertIn("results 1-10 of 18", page)
        following = re.search(r'<a href="([^"]*)" rel="next">', page).group(1).replace("&amp;", "&")
        status, _, body = self.server.get(following)
        self.assertEqual(status, 200)
        second = body.decode("utf-8")
        self.assertIn("results 11-18 of 18", second)
        self.assertIn('rel="prev"', second)
        self.assertIn("&lt;script&gt;alert(1)&lt;/script&gt;", page + second)
        self.assertNotIn("<script>", page + second)
        self.assertIn("script-src 'self'", headers["Content-Security-Policy"])
        self.assertEqual(page.count("<script"), 1)
        self.assertIn('<script src="/search.js"></script>', page)
        status, headers, script = self.server.get("/search.js")
        self.assertEqual((status, headers["Content-Type"]), (200, "text/javascript; charset=utf-8"))
        self.assertIn(b"/api/search", self.server.get("/")[2])

        status, _, body = self.server.get("/")
        self.assertEqual(status, 200)
        self.assertIn('name="q"', body.decode("utf-8"))
        # The empty form shows the served files at its foot as a search does.
        footer = re.compile(r"<footer>(.*)</footer>", re.S)
        empty_foot = footer.search(body.decode("utf-8")).group(1)
        self.assertEqual(empty_foot.count("<p>"), 2, empty_foot)
        self.assertEqual(empty_foot, footer.search(page).group(1))
        status, _, body = self.server.get("/", q="a" * 1025)
        self.assertEqual(status, 400)
        self.assertIn('class="message"', body.decode("utf-8"))

    def test_documents(self):
        status, headers, body = self.server.get("/doc", path="one/plain.html")
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/html"))
        self.assertEqual(headers["Content-Security-Policy"], "sandbox")
        self.assertEqual(body, "<title>Caf\xe9</title>apple apple".encode("latin-1"))
        root = self.folder.name
        for path in ("../secret.txt", "one/../secret.txt", "./one/plain.html", "one//plain.html",
                     os.path.join(root, "one", "plain.html"), os.path.join(root, "secret.txt"),
                     "one/unindexed.html", "one/later.html", "one/linked.html", "secret.txt", "one",
                     "/etc/passwd", "", "one/a%2522b.txt", "one/plain.html\0"):
            with self.subTest(path=path):
                self.assertEqual(self.server.get("/doc", path=path)[0], 404)

    def test_documents_open_as_themselves(self):
        root = os.path.realpath(self.folder.name)
        _, answer = self.server.search(q="apple", n="100")
        links = {hit["path"]: hit["link"] for hit in answer["hits"]}
        quote = urllib.parse.quote
        # A hit's link is the file's path below /doc: the page's own
        # relative links work from there.
        self.assertEqual(links["one/plain.html"], "/doc" + quote(root + "/one/plain.html"))
        status, headers, body = self.server.get(links["one/plain.html"])
        self.assertEqual((status, body), (200, "<title>Caf\xe9</title>apple apple".encode("latin-1")))
        self.assertEqual(headers["Content-Security-Policy"], "sandbox")
        # A name with a double quote opens as itself; its excerpt is its own text.
        quoted = [hit for hit in answer["hits"] if hit["path"] == "one/a%22b.txt"][0]
        self.assertIn("quoted name", quoted["excerpt"])
        for address in (quoted["link"], "/doc?path=" + quote("one/a%22b.txt")):
            with self.subTest(address=address):
                status, headers, body = self.server.get(address)
                self.assertEqual((status, body), (200, b"apple quoted name"))
                self.assertEqual(headers["Content-Type"], "text/plain; charset=utf-8")
        # A text file of any name is text, with its character set.
        status, headers, body = self.server.get(links["one/README"])
        self.assertEqual((status, headers["Content-Type"]), (200, "text/plain; charset=windows-1252"))
        # A style sheet beside indexed documents is served; nothing else is.
        status, headers, _ = self.server.get("/doc" + quote(root + "/one/style.css"))
        self.assertEqual((status, headers["Content-Type"]), (200, "text/css"))
        for path in ("/one/.hidden/x.css", "/secret.txt", "/one/unindexed.html", "/one/linked.html",
                     "/one/later.html", "/one/../secret.txt", "/one/./style.css", "/one/a%2522b.txt",
                     "/search.conf", "/one"):
            with self.subTest(path=path):
                self.assertEqual(self.server.get("/doc" + quote(root + path, safe="/%"))[0], 404)
        for raw in ("/doc/etc/passwd", "/doc" + root + "/one/%2e%2e/secret.txt", "/doc" + root + "/one/x%00.css"):
            with self.subTest(raw=raw):
                self.assertEqual(self.server.get(raw)[0], 404)

    def cgi(self, method, path_info, query_string, *arguments, **extra):
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "GATEWAY_INTERFACE": "CGI/1.1",
                       "REQUEST_METHOD": method, "PATH_INFO": path_info, "QUERY_STRING": query_string,
                       "FYNDO_INDEX": "one.fyndora:two.fyndora", **extra}
        done = subprocess.run([ARGS.fyndo_web, "-c", "search.conf", *arguments], cwd=self.folder.name,
                              env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              timeout=WAIT_SECONDS)
        self.assertEqual(done.returncode, 0)
        head, _, body = done.stdout.partition(b"\r\n\r\n")
        lines = head.decode().split("\r\n")
        headers = dict(line.split(": ", 1) for line in lines[1:])
        return int(lines[0].split()[1]), headers, body

    def test_cgi_answers_one_request(self):
        status, headers, body = self.cgi("GET", "/api/search", "q=apple&n=3&p=author")
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("application/json"))
        _, served = self.server.search(q="apple", n="3", p="author")
        self.assertEqual(json.loads(body), served)

        status, headers, body = self.cgi("GET", "", "q=apple&start=10", SCRIPT_NAME="/cgi-bin/search")
        self.assertEqual(status, 200)
        self.assertIn("results 11-18 of 18", body.decode())
        self.assertIn('href="/cgi-bin/search/?q=apple" rel="prev"', body.decode())
        self.assertIn("default-src 'none'", headers["Content-Security-Policy"])

        # -f in the script line wins over FYNDO_INDEX.
        status, _, body = self.cgi("GET", "/api/search", "q=apple", "-f", "one.fyndora")
        self.assertEqual(json.loads(body)["total"], 6)
        self.assertEqual(self.cgi("GET", "/doc", "path=..%2Fsecret.txt")[0], 404)
        self.assertEqual(self.cgi("GET", "/api/search", "q=apple&n=500")[0], 400)
        self.assertEqual(self.cgi("HEAD", "/api/search", "q=apple")[2], b"")
        # The value of q is all after its first "=".
        self.assertEqual(json.loads(self.cgi("GET", "/api/search", "q=author=a")[2])["total"], 1)
        status, headers, _ = self.cgi("POST", "/api/search", "q=apple")
        self.assertEqual((status, headers["Allow"]), (405, "GET, HEAD"))

    def test_slow_clients_do_not_hold_the_others(self):
        # Connections that send nothing and connections that send a request
        # a byte at a time, never ending it, many more than any pool has
        # threads: a client beside them is answered all the same.
        address = urllib.parse.urlsplit(self.server.base)
        idle, dripping = [], []
        answers = []

        def ask():
            for _ in range(5):
                answers.append(self.server.search(q="apple", n="1")[0])

        asker = threading.Thread(target=ask)
        try:
            for _ in range(IDLE_CLIENTS):
                idle.append(socket.create_connection((address.hostname, address.port), timeout=WAIT_SECONDS))
            for _ in range(DRIPPING_CLIENTS):
                connection = socket.create_connection((address.hostname, address.port), timeout=WAIT_SECONDS)
                connection.sendall(b"GET /api/search?q=apple HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                dripping.append(connection)
            time.sleep(0.5)
            asker.start()
            deadline = time.monotonic() + WAIT_SECONDS
            while asker.is_alive() and time.monotonic() < deadline:
                for connection in dripping:
                    connection.sendall(b"X")
                asker.join(timeout=0.5)
        finally:
            for connection in idle + dripping:
                connection.close()
            if asker.is_alive():
                asker.join(timeout=WAIT_SECONDS)
        self.assertEqual(answers, [200] * 5, "no answer while slow clients were connected")

    def test_cgi_with_bad_configuration_lines(self):
        write(os.path.join(self.folder.name, "bad.conf"), "MetaNames author\nNoSuchDirective x\n")
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "GATEWAY_INTERFACE": "CGI/1.1",
                       "REQUEST_METHOD": "GET", "PATH_INFO": "/api/search", "QUERY_STRING": "q=apple",
                       "FYNDO_INDEX": "one.fyndora"}
        done = subprocess.run([ARGS.fyndo_web, "-c", "bad.conf"], cwd=self.folder.name, env=environment,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=WAIT_SECONDS)
        self.assertEqual(done.stdout, b"Status: 500 Internal Server Error\r\n"
                                      b"Content-Type: text/plain; charset=utf-8\r\n\r\n"
                                      b"The search is not set up right; the server's error log says why.\n")
        self.assertIn(b"Bad directive on line #2: NoSuchDirective x", done.stderr)
        self.assertEqual(done.returncode, 1)

    def test_refusals(self):
        cases = [
            ({"q": "a" * 1025}, 400, "query_too_long"),
            ({"q": "apple", "n": "101"}, 400, "bad_page_size"),
            ({"q": "apple", "start": "x"}, 400, "bad_request"),
            ({"q": "apple", "t": "z"}, 400, "bad_request"),
            ({"q": ""}, 400, "no_query"),
            ({"q": "nosuch=apple"}, 400, "unknown_meta_name"),
            ({"q": "apple", "p": "nosuch"}, 400, "unknown_property"),
        ]
        for query, status, kind in cases:
            with self.subTest(query=query):
                got_status, answer = self.server.search(**query)
                self.assertEqual(got_status, status)
                self.assertEqual(answer["error"]["kind"], kind)
                self.assertNotIn("err:", answer["error"]["message"])
        self.assertEqual(self.server.get("/api/search?q=" + "a" * 10000)[0] // 100, 4)
        # Requests that are not HTTP, or not GET or HEAD.
        address = urllib.parse.urlsplit(self.server.base)
        for raw, status_line, header in (
                (b"GARBAGE\r\n\r\n", b"", None),  # closed without a word
                (b"GET /api/search?q=a HTTP/9.9\r\n\r\n", b"HTTP/1.1 505 HTTP Version Not Supported", None),
                (b"POST /api/search HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                 b"HTTP/1.1 405 Method Not Allowed", b"Allow: GET, HEAD"),
                # Bodies refused before they are read: only the head is sent.
                (b"POST /api/search HTTP/1.1\r\nHost: x\r\nContent-Length: 2000000000\r\n\r\n",
                 b"HTTP/1.1 405 Method Not Allowed", b"Allow: GET, HEAD"),
                (b"GET /api/search?q=a HTTP/1.1\r\nHost: x\r\nContent-Length: 2000000000\r\n\r\n",
                 b"HTTP/1.1 413 Content Too Large", None),
                (b"GET /api/search?q=a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
                 b"HTTP/1.1 413 Content Too Large", None),
                (b"PUT /api/search HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
                 b"HTTP/1.1 405 Method Not Allowed", b"Allow: GET, HEAD"),
                (b"POST /api/search HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                 b"HTTP/1.1 405 Method Not Allowed", b"Allow: GET, HEAD"),
                (b"DELETE /doc?path=one/plain.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                 b"HTTP/1.1 405 Method Not Allowed", b"Allow: GET, HEAD")):
            with self.subTest(request=raw), \
                    socket.create_connection((address.hostname, address.port), timeout=WAIT_SECONDS) as connection:
                connection.sendall(raw)
                answer = b""
                while b"\r\n\r\n" not in answer:
                    chunk = connection.recv(4096)
                    if not chunk:
                        break
                    answer += chunk
                head = answer.split(b"\r\n\r\n")[0].split(b"\r\n")
                self.assertEqual(head[0], status_line)
                if header:
                    self.assertIn(header, head)
        self.assertEqual(self.server.search(q="zebra")[1]["total"], 0)


class Ending(unittest.TestCase):
    def test_signals_end_the_server_cleanly(self):
        with tempfile.TemporaryDirectory(prefix="fyndo-web-test-") as root:
            for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                with self.subTest(signal=number):
                    server = Server("-f", "missing.fyndora", cwd=root)
                    status, answer = server.search(q="apple")
                    self.assertEqual((status, answer["error"]["kind"]), (503, "index_unavailable"))
                    self.assertEqual(server.stop(number), 0)

    def test_replaced_index_is_searched_at_the_next_request(self):
        with tempfile.TemporaryDirectory(prefix="fyndo-web-test-") as root:
            os.mkdir(os.path.join(root, "docs"))
            write(os.path.join(root, "docs", "a.html"), "<title>A</title>plum")

            def index(name):
                subprocess.run([ARGS.fyndo, "-i", "docs", "-f", name, "-v", "0"], cwd=root, check=True,
                               stdout=subprocess.DEVNULL, timeout=WAIT_SECONDS * 3)

            index("site.fyndora")
            server = Server("-f", "site.fyndora", cwd=root)
            try:
                self.assertEqual(server.search(q="plum")[1]["total"], 1)
                self.assertEqual(server.get("/doc", path="docs/a.html")[0], 200)
                write(os.path.join(root, "docs", "b.html"), "<title>B</title>plum")
                self.assertEqual(server.get("/doc", path="docs/b.html")[0], 404)
                index("new.fyndora")
                os.replace(os.path.join(root, "new.fyndora"), os.path.join(root, "site.fyndora"))
                self.assertEqual(server.search(q="plum")[1]["total"], 2)
                self.assertEqual(server.get("/doc", path="docs/b.html")[0], 200)
            finally:
                self.assertEqual(server.stop(), 0)

    def test_index_that_is_a_named_pipe_is_refused_at_once(self):
        """No request waits on an index path that is a named pipe; the
        server answers the index once it is one, and ends on SIGTERM."""
        with tempfile.TemporaryDirectory(prefix="fyndo-web-test-") as root:
            os.mkdir(os.path.join(root, "docs"))
            write(os.path.join(root, "docs", "a.html"), "<title>A</title>plum")
            os.mkfifo(os.path.join(root, "site.fyndora"))
            server = Server("-f", "site.fyndora", cwd=root)
            try:
                answers = []
                askers = [threading.Thread(target=lambda: answers.append(server.search(q="plum")))
                          for _ in range(40)]
                for asker in askers:
                    asker.start()
                for asker in askers:
                    asker.join(WAIT_SECONDS)
                self.assertEqual([(status, answer["error"]["kind"]) for status, answer in answers],
                                 [(503, "index_unavailable")] * 40)
                self.assertEqual(server.get("/")[0], 200)
                os.remove(os.path.join(root, "site.fyndora"))
                subprocess.run([ARGS.fyndo, "-i", "docs", "-f", "site.fyndora", "-v", "0"], cwd=root, check=True,
                               stdout=subprocess.DEVNULL, timeout=WAIT_SECONDS * 3)
                self.assertEqual(server.search(q="plum")[1]["total"], 1)
            finally:
                self.assertEqual(server.stop(), 0)

    def test_usage(self):
        for arguments, status in ((["--version"], 0), (["--help"], 0), (["-l", "nowhere"], 1), (["-x"], 1)):
            with self.subTest(arguments=arguments):
                done = subprocess.run([ARGS.fyndo_web, *arguments], stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, timeout=WAIT_SECONDS)
                self.assertEqual(done.returncode, status)
                self.assertTrue(done.stdout)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--fyndo", required=True)
    parser.add_argument("--fyndo-web", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.fyndo, ARGS.fyndo_web = os.path.abspath(ARGS.fyndo), os.path.abspath(ARGS.fyndo_web)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
