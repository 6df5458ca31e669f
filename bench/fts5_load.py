#!/usr/bin/env python3
"""Loads a document tree into an SQLite FTS5 table, the way a small script
around SQLite would: every regular file under the root, read as UTF-8 (bytes
that do not decode are replaced), markup stripped with a regular expression,
the title taken from <title>, one transaction.

The full-text table keeps no copy of the text (content=''); paths, titles
and sizes live in an ordinary table keyed by the same row id, so a query
prints what the other tools print: path, title and size of every hit.

    fts5_load.py DATABASE ROOT
    fts5_load.py --query DATABASE 'MATCH EXPRESSION'
"""
import os
import re
import sqlite3
import sys

TITLE = re.compile(r"<title[^>]*>(.*?)</title", re.I | re.S)
DROP = re.compile(r"<(script|style)[^>]*>.*?</\1\s*>", re.I | re.S)
TAG = re.compile(r"<[^>]*>")


def documents(root):
    for top, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                data = f.read()
            text = data.decode("utf-8", "replace")
            m = TITLE.search(text)
            title = TAG.sub(" ", m.group(1)).strip() if m else name
            body = TAG.sub(" ", DROP.sub(" ", text))
            yield path, title, len(data), body


def load(database, root):
    if os.path.exists(database):
        os.remove(database)
    db = sqlite3.connect(database)
    db.execute("PRAGMA journal_mode=OFF")
    db.execute("PRAGMA synchronous=OFF")
    db.execute("CREATE TABLE docs(id INTEGER PRIMARY KEY, path TEXT, title TEXT, size INTEGER)")
    db.execute("CREATE VIRTUAL TABLE fts USING fts5(title, body, content='')")
    with db:
        for n, (path, title, size, body) in enumerate(documents(root), 1):
            db.execute("INSERT INTO docs VALUES(?,?,?,?)", (n, path, title, size))
            db.execute("INSERT INTO fts(rowid, title, body) VALUES(?,?,?)", (n, title, body))
    db.close()


if __name__ == "__main__":
    if len(sys.argv) == 3:
        load(sys.argv[1], sys.argv[2])
    else:
        sys.exit(__doc__)
