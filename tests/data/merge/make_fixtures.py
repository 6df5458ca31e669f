#!/usr/bin/env python3
"""Writes the merge and dump fixtures: the input index files of this
directory and the end-to-end cases tests/cli/cases/merge-* and dump-*.

The index files are laid out here independently of the program's writers,
from a description of their contents: documents, word entries with their
locations, stop words and meta names.  The expected results of every case
are described the same way, by hand, so the program's output is compared
with what the index format and the merge rules say it must be.

Run it from anywhere: python3 tests/data/merge/make_fixtures.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, "..", "..", "cli", "cases")

# The first bytes that the offsets line addresses, in table order.
INDEX_CHARS = (bytes(range(ord("a"), ord("z") + 1)) + bytes(range(0xC0, 0xD7)) + b"\xD8\x8C\x8A" +
               bytes(range(0xD9, 0xDE)) + b"\x9F\xDE" + bytes(range(0xE0, 0xF7)) + b"\xF8\x9C\x9A\xDF" +
               bytes(range(0xF9, 0x100)) + b"&#;0123456789" + b"_\\|/-+=?!@$%^" + b"'\"`~,.<>[]{}")
assert len(INDEX_CHARS) == 131 and len(set(INDEX_CHARS)) == 131

DATE_LINE = b"# Indexed on: 01/01/26 00:00:00 UTC\n"  # masked by the case runner


def packed(value):
    digits = []
    while value:
        digits.append(value % 128)
        value //= 128
    out = bytes(d | 0x80 for d in reversed(digits[1:])) + bytes(digits[:1])
    return out + b"\x80"


def hash101(word):
    h = 0
    for c in word.encode("latin-1"):
        h = (h * 31 + (c - 256 if c >= 128 else c)) & 0xFFFFFFFF
    return h % 101


def stop_line_order(additions):
    """The stop-word table's order after adding the words in this order:
    chain 0 to 100, each chain from its most recently added word."""
    chains = [[] for _ in range(101)]
    seen = set()
    for w in additions:
        if w in seen:
            continue
        seen.add(w)
        chains[hash101(w)].insert(0, w)
    return [w for chain in chains for w in chain]


def file_number(position):
    """The stored number of the position-th document (from 1)."""
    return position + (position - 1) // 127


def stored_rank(rank):
    """Ranks whose low seven bits are all 0 are stored plus one."""
    return rank + 1 if rank % 128 == 0 else rank


class Doc:
    def __init__(self, path, title, size, props=()):
        self.path = path.encode()
        self.title = title.encode()
        self.size = size
        self.props = [(n, v.encode()) for n, v in props]  # stored order

    def record(self):
        out = b"%s \"%s\" %d\n" % (self.path, self.title, self.size)
        for n, v in self.props:
            out += struct.pack("<hh", n, len(v)) + v + b"\0"
        return out + b"\0\0"


class Index:
    """words: list of (word, [(file position, rank, structure, meta)]) in
    written order; stop: stop words in table order; metas: (name, mark)."""

    def __init__(self, saved_as, docs, words, stop=(), metas=(), stemming=0, merged=False, word_count=None):
        self.saved_as = saved_as
        self.docs = docs
        self.words = words
        self.stop = list(stop)
        self.metas = list(metas)
        self.stemming = stemming
        self.merged = merged
        self.word_count = len(words) if word_count is None else word_count

    def header(self):
        counts = b""
        if self.word_count:
            counts += b"%d words" % self.word_count
            if self.docs:
                counts += b", "
        if self.docs:
            counts += b"%d files" % len(self.docs)
        return (b"# FYNDO format 1.3\n# Fyndora format 1.3\n" +
                (b"# MERGED INDEX\n" if self.merged else b"# \n") +
                b"# Name: (no name)\n# Saved as: " + self.saved_as.encode() + b"\n" +
                b"# Counts: " + counts + b"\n" + DATE_LINE +
                b"# Description: (no description)\n# Pointer: (no pointer)\n"
                b"# Maintained by: (no maintainer)\n# DocumentProperties: Enabled\n" +
                b"# Stemming Applied: %d\n" % self.stemming)

    def entry(self, word, locations):
        out = word.encode("latin-1") + b":"
        for f, rank, structure, meta in locations:
            out += packed(file_number(f)) + packed(rank) + packed(structure) + packed(meta)
        return out + b"\0"

    def layout(self):
        header = self.header()
        offsets = [0] * 135
        pos = len(header) + 135 * 16 + 1
        body = b""
        for word, locations in self.words:
            first = word.encode("latin-1")[0]
            i = INDEX_CHARS.find(bytes([first]))
            if i >= 0 and offsets[i] == 0:
                offsets[i] = pos + len(body)
            body += self.entry(word, locations)
        offsets[132] = pos + len(body)
        stop = b"".join(w.encode() + b" " for w in self.stop) + b"\n"
        body += stop
        offsets[133] = pos + len(body)
        record_positions = []
        records = []
        for d in self.docs:
            record_positions.append(pos + len(body))
            records.append(d.record())
            body += records[-1]
        offsets[134] = pos + len(body)
        body += b"".join(b"%016d" % p for p in record_positions) + b"\n"
        offsets[131] = pos + len(body)
        body += b"".join(n.encode() + m.encode() + b" " for n, m in self.metas) + b"\n"
        offsets_line = b"".join(b"%016d" % o for o in offsets)
        return header, offsets_line, body

    def record_positions(self):
        header, offsets_line, body = self.layout()
        pos = len(header) + len(offsets_line) + 1 + sum(len(self.entry(w, l)) for w, l in self.words)
        pos += sum(len(w) + 1 for w in self.stop) + 1
        positions = []
        for d in self.docs:
            positions.append(pos)
            pos += len(d.record())
        return positions

    def bytes(self):
        header, offsets_line, body = self.layout()
        return header + offsets_line + b"\n" + body

    def dump(self, paths=False):
        """The readable dump: below verbosity 4, or with paths at 4."""
        header, offsets_line, _ = self.layout()
        out = header + offsets_line + b"\n"
        for word, locations in self.words:
            out += word.encode("latin-1") + b":"
            for f, rank, structure, meta in locations:
                if paths:
                    out += b" %s %d" % (self.docs[f - 1].path, rank)
                else:
                    out += b" %d %d %d %d" % (file_number(f), rank, structure, meta)
            out += b"\n"
        out += b"".join(w.encode() + b" " for w in self.stop) + b"\n"
        for d in self.docs:
            out += b"%s \"%s\" %d\n" % (d.path, d.title, d.size)
            for n, v in d.props:
                shown = v.replace(b"\n", b" ").replace(b"\"", b"&quot;")
                out += b"\t%d \"%s\"\n" % (n, shown)
        out += b"".join(b"%016d" % p for p in self.record_positions()) + b"\n"
        out += b"".join(n.encode() + m.encode() + b" " for n, m in self.metas) + b"\n"
        return out


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def case(name, cmd, stdout=b"", stderr=b"", status=0, files=None):
    d = os.path.join(CASES, name)
    if os.path.isdir(d):
        for root, dirs, names in os.walk(d, topdown=False):
            for n in names:
                os.remove(os.path.join(root, n))
            for n in dirs:
                os.rmdir(os.path.join(root, n))
    write(os.path.join(d, "cmd"), cmd)
    if stdout:
        write(os.path.join(d, "stdout"), stdout)
    if stderr:
        write(os.path.join(d, "stderr"), stderr)
    if status:
        write(os.path.join(d, "status"), b"%d\n" % status)
    for fname, data in (files or {}).items():
        write(os.path.join(d, "files", fname), data)


def progress(total, words, files):
    def count(n, what):
        if n == 0:
            return "no redundant %ss." % what
        return "%d redundant %s%s." % (n, what, "" if n == 1 else "s")
    return ("Counting files... %d files.\nReading stopwords...\nReading file info...\n"
            "Merging words... %s\nMerging file info... %s\nDone.\n" %
            (total, count(words, "word"), count(files, "file"))).encode()


# ---------------------------------------------------------------- inputs

X = Doc("docs/x.html", "X doc", 100)
Y = Doc("docs/y.html", "Y doc", 200)
Z = Doc("docs/z.html", "Z doc", 300)

xy = Index("xy.idx", [X, Y],
           [("apple", [(1, 1160, 9, 1), (2, 580, 9, 1)]),
            ("pear", [(2, 300, 11, 1)])],
           stop=stop_line_order(["and"]))
yz = Index("yz.idx", [Y, Z],
           [("apple", [(1, 999, 9, 1), (2, 45, 9, 1)]),
            ("zebra", [(2, 129, 3, 1)])],
           stop=stop_line_order(["the", "and"]))

A1 = Doc("a1.txt", "a1.txt", 10)
A2 = Doc("a2.txt", "a2.txt", 20)
B1 = Doc("b1.txt", "b1.txt", 30)
alpha = Index("alpha.idx", [A1, A2],
              [("alpha", [(1, 1160, 1, 1), (2, 769, 1, 1)]),
               ("common", [(2, 7, 1, 1)])])
# The same documents and words, indexed with stemming.
stemmed = Index("stemmed.idx", alpha.docs, alpha.words, stemming=1)
beta = Index("beta.idx", [B1], [("beta", [(1, 16385, 9, 1)])], stemming=0)

# Meta names: the first input declares author as a meta name; the second
# declares date as a meta name (2) and author as a property only (3).
M1 = Doc("m1.html", "Book one", 500)
M2 = Doc("m2.html", "Book two", 600, props=[(3, "Jones")])
author = Index("author.idx", [M1],
               [("smith", [(1, 1160, 1, 2)]), ("text", [(1, 580, 9, 1)])],
               metas=[("author", "")])
dateauth = Index("dateauth.idx", [M2],
                 [("jones", [(1, 200, 1, 3)]), ("may", [(1, 300, 1, 2)]), ("text", [(1, 400, 9, 1)])],
                 metas=[("date", ""), ("author", "\"1")])

# One path twice in the same input (positions 1 and 2).
R1 = Doc("r/x.html", "R x", 11)
R2 = Doc("r/y.html", "R y", 12)
repeat = Index("repeat.idx", [R1, R1, R2],
               [("kiwi", [(1, 1160, 9, 1), (2, 777, 9, 1)]),
                ("lime", [(2, 300, 9, 1)]),
                ("mango", [(3, 45, 9, 1)])])

# Properties are kept in stored order here: second is stored before first.
P1 = Doc("p.html", "Props", 42, props=[(3, "second"), (2, "say \"hi\"\nthere")])
props = Index("props.idx", [P1], [("prop", [(1, 1160, 9, 1)])],
              metas=[("first", "\"1"), ("second", "\"2")])

# Three documents, the word apple in files 1 and 3.
D1 = Doc("d/one.html", "One", 1)
D2 = Doc("d/two.html", "Two", 2)
D3 = Doc("d/three.html", "Three", 3)
apple = Index("apple.idx", [D1, D2, D3],
              [("apple", [(1, 120, 9, 1), (3, 45, 9, 1)]), ("zoo", [(2, 300, 1, 1)])],
              stop=stop_line_order(["of", "the"]))

# No word entries at all; one file without properties.
nowords = Index("nowords.idx", [Doc("empty.html", "Empty", 0)], [], stop=["the"])

# No documents and no words at all.
empty = Index("empty.idx", [], [])

# Meta-name lines long enough to exceed the limit when merged.
meta63a = Index("meta63a.idx", [Doc("ma.html", "ma", 1)], [("ma", [(1, 100, 1, 1)])],
                metas=[("a%03d" % i, "") for i in range(63)])
meta63b = Index("meta63b.idx", [Doc("mb.html", "mb", 1)], [("mb", [(1, 100, 1, 1)])],
                metas=[("b%03d" % i, "") for i in range(63)])
meta64b = Index("meta64b.idx", [Doc("mb.html", "mb", 1)], [("mb", [(1, 100, 1, 1)])],
                metas=[("b%03d" % i, "") for i in range(64)])

# More than 127 documents: stored file numbers skip 128 in the inputs and
# in the merged file.
F = [Doc("f%03d.txt" % i, "f%03d.txt" % i, i) for i in range(100)]
G = [Doc("g%03d.txt" % i, "g%03d.txt" % i, i) for i in range(130)]
big1 = Index("big1.idx", F, [("common", [(p, 10 + p, 1, 1) for p in range(1, 101)]), ("only", [(100, 7, 1, 1)])])
big2 = Index("big2.idx", G, [("common", [(p, stored_rank(500 + p), 1, 1) for p in range(1, 131)]),
                             ("only", [(28, 8, 1, 1), (129, 9, 1, 1)])])

INPUTS = [empty, big1, big2, xy, yz, alpha, stemmed, beta, author, dateauth, repeat, props, apple, nowords, meta63a, meta63b, meta64b]


def merged(saved_as, docs, words, stop=(), metas=(), stemming=0):
    return Index(saved_as, docs, words, stop=stop, metas=metas, stemming=stemming, merged=True, word_count=0)


def main():
    for index in INPUTS:
        write(os.path.join(HERE, index.saved_as), index.bytes())

    # x,y + y,z: B's y names A's y and its apple location is dropped (A's
    # location for the pair file 2, meta 1 comes first); zebra only in B.
    xyz = merged("out.idx", [X, Y, Z],
                 [("apple", [(1, 1160, 9, 1), (2, 580, 9, 1), (3, 45, 9, 1)]),
                  ("pear", [(2, 300, 11, 1)]),
                  ("zebra", [(3, 129, 3, 1)])],
                 stop=stop_line_order(xy.stop + yz.stop))
    case("merge-shared-document", "cp $DATA/merge/xy.idx $DATA/merge/yz.idx .\n"
         "$FYNDO -M xy.idx yz.idx out.idx\n",
         stdout=progress(4, 1, 1), files={"out.idx": xyz.bytes()})
    # The output may name an input: it replaces that input only when complete.
    xyz_in_place = merged("xy.idx", xyz.docs, xyz.words, stop=xyz.stop)
    case("merge-output-is-input", "cp $DATA/merge/xy.idx $DATA/merge/yz.idx .\n"
         "$FYNDO -M xy.idx yz.idx xy.idx\n",
         stdout=progress(4, 1, 1), files={"xy.idx": xyz_in_place.bytes(), "yz.idx": yz.bytes()})
    case("merge-verbosity-zero", "cp $DATA/merge/xy.idx $DATA/merge/yz.idx .\n"
         "$FYNDO -v 0 -M xy.idx yz.idx out.idx\n",
         files={"out.idx": xyz.bytes()})

    # Nothing shared.
    ab = merged("ab.idx", [A1, A2, B1],
                [("alpha", [(1, 1160, 1, 1), (2, 769, 1, 1)]),
                 ("beta", [(3, 16385, 9, 1)]),
                 ("common", [(2, 7, 1, 1)])])
    case("merge-no-overlap", "$FYNDO -M $DATA/merge/alpha.idx $DATA/merge/beta.idx ab.idx\n",
         stdout=progress(3, 0, 0), files={"ab.idx": ab.bytes()})

    # Empty inputs give an empty merged index: a counts line with nothing
    # after its space, empty word and file-record sections.
    case("merge-empty-indexes", "$FYNDO -M $DATA/merge/empty.idx $DATA/merge/empty.idx none.idx\n"
         "$FYNDO -M $DATA/merge/empty.idx $DATA/merge/beta.idx one.idx\n",
         stdout=progress(0, 0, 0) + progress(1, 0, 0),
         files={"none.idx": merged("none.idx", [], []).bytes(),
                "one.idx": merged("one.idx", [B1], [("beta", [(1, 16385, 9, 1)])]).bytes()})

    # An index merged with itself: everything redundant once, stemming kept.
    self_merge = merged("self.idx", [A1, A2],
                        [("alpha", [(1, 1160, 1, 1), (2, 769, 1, 1)]),
                         ("common", [(2, 7, 1, 1)])], stemming=1)
    case("merge-with-itself", "$FYNDO -M $DATA/merge/stemmed.idx $DATA/merge/stemmed.idx self.idx\n",
         stdout=progress(4, 2, 2), files={"self.idx": self_merge.bytes()})

    # author (2, meta name and property), date (3); B's numbers 2 -> 3 and
    # 3 -> 2 in its locations and properties.
    meta = merged("meta.idx", [M1, Doc("m2.html", "Book two", 600, props=[(2, "Jones")])],
                  [("jones", [(2, 200, 1, 2)]),
                   ("may", [(2, 300, 1, 3)]),
                   ("smith", [(1, 1160, 1, 2)]),
                   ("text", [(1, 580, 9, 1), (2, 400, 9, 1)])],
                  metas=[("author", "\"2"), ("date", "")])
    case("merge-meta-names", "$FYNDO -M $DATA/merge/author.idx $DATA/merge/dateauth.idx meta.idx\n",
         stdout=progress(2, 1, 0), files={"meta.idx": meta.bytes()})

    # The merged files are searchable: renumbered meta names and properties
    # are found under their new numbers, and the ranks are those stored.
    def answer(index, body):
        head = index.header()
        return b"# FYNDO format 1.3\n" + head[head.index(b"\n") + 1:] + body + b".\n"
    case("merge-searchable",
         "$FYNDO -M $DATA/merge/author.idx $DATA/merge/dateauth.idx meta.idx >/dev/null\n"
         "$FYNDO -w text -p author -f meta.idx\n"
         "$FYNDO -w author=jones date=may -f meta.idx\n"
         "$FYNDO -w may -f meta.idx\n"
         "$FYNDO -M $DATA/merge/xy.idx $DATA/merge/yz.idx out.idx >/dev/null\n"
         "$FYNDO -w apple or zebra -f out.idx\n",
         stdout=answer(meta, b"# Search words: text\n# DocProperty 1: author\n# Number of hits: 2\n"
                             b"1000 m1.html \"Book one\" 500 \"\"\n689 m2.html \"Book two\" 600 \"Jones\"\n") +
         answer(meta, b"# Search words: author = jones date = may\n# Number of hits: 1\n"
                      b"1000 m2.html \"Book two\" 600\n") +
         answer(meta, b"# Search words: may\nerr: no results\n") +
         answer(xyz, b"# Search words: apple or zebra\n# Number of hits: 3\n"
                     b"1000 docs/x.html \"X doc\" 100\n499 docs/y.html \"Y doc\" 200\n"
                     b"149 docs/z.html \"Z doc\" 300\n"))

    # A path twice inside one input is stored once; its locations name the
    # first record, and kiwi keeps only the first location of file 1.
    rep = merged("rep.idx", [R1, R2, B1],
                 [("beta", [(3, 16385, 9, 1)]),
                  ("kiwi", [(1, 1160, 9, 1)]),
                  ("lime", [(1, 300, 9, 1)]),
                  ("mango", [(2, 45, 9, 1)])])
    case("merge-repeated-path", "$FYNDO -M $DATA/merge/repeat.idx $DATA/merge/beta.idx rep.idx\n",
         stdout=progress(4, 0, 1), files={"rep.idx": rep.bytes()})

    # Properties come out in the reverse of their stored order.
    prop = merged("prop.idx", [Doc("p.html", "Props", 42, props=[(2, "say \"hi\"\nthere"), (3, "second")]), B1],
                  [("beta", [(2, 16385, 9, 1)]), ("prop", [(1, 1160, 9, 1)])],
                  metas=[("first", "\"1"), ("second", "\"2")])
    case("merge-property-order", "$FYNDO -M $DATA/merge/props.idx $DATA/merge/beta.idx prop.idx\n",
         stdout=progress(2, 0, 0), files={"prop.idx": prop.bytes()})

    # Four inputs: xy + yz into T1, T1 + alpha into T2, T2 + beta into out.
    four = merged("four.idx", [X, Y, Z, A1, A2, B1],
                  [("alpha", [(4, 1160, 1, 1), (5, 769, 1, 1)]),
                   ("apple", [(1, 1160, 9, 1), (2, 580, 9, 1), (3, 45, 9, 1)]),
                   ("beta", [(6, 16385, 9, 1)]),
                   ("common", [(5, 7, 1, 1)]),
                   ("pear", [(2, 300, 11, 1)]),
                   ("zebra", [(3, 129, 3, 1)])],
                  stop=stop_line_order(xy.stop + yz.stop))
    case("merge-four-inputs",
         "$FYNDO -M $DATA/merge/xy.idx $DATA/merge/yz.idx $DATA/merge/alpha.idx $DATA/merge/beta.idx four.idx\n",
         stdout=progress(4, 1, 1) + progress(5, 0, 0) + progress(6, 0, 0),
         files={"four.idx": four.bytes()})

    big = merged("big.idx", F + G,
                 [("common", [(p, 10 + p, 1, 1) for p in range(1, 101)] +
                   [(100 + p, stored_rank(500 + p), 1, 1) for p in range(1, 131)]),
                  ("only", [(100, 7, 1, 1), (128, 8, 1, 1), (229, 9, 1, 1)])])
    case("merge-many-files", "$FYNDO -M $DATA/merge/big1.idx $DATA/merge/big2.idx big.idx\n",
         stdout=progress(230, 2, 0), files={"big.idx": big.bytes()})

    # Failures.
    case("merge-write-failure", "$FYNDO -M $DATA/merge/xy.idx $DATA/merge/yz.idx /dev/full\n",
         stdout=progress(4, 1, 1)[:-len("\nDone.\n")],
         stderr=b"fyndo: Couldn't write the merged index file \"/dev/full\" (No space left on device).\n",
         status=255)
    case("merge-missing-input", "$FYNDO -M nothing.idx $DATA/merge/xy.idx out.idx || echo status $?\n"
         "ls\n",
         stdout=b"status 255\n", stderr=b"fyndo: Couldn't read the index file \"nothing.idx\".\n")
    case("merge-unknown-format", "printf '# not an index\\n' > plain.idx\n"
         "$FYNDO -M $DATA/merge/xy.idx plain.idx out.idx\n",
         stderr=b"fyndo: \"plain.idx\" has an unknown format.\n", status=255)
    case("merge-unwritable-output", "$FYNDO -M $DATA/merge/xy.idx $DATA/merge/yz.idx no/such/dir/out.idx\n",
         stdout=b"Counting files... 4 files.\nReading stopwords...\nReading file info...",
         stderr=b"fyndo: Couldn't write the merged index file \"no/such/dir/out.idx\".\n", status=255)
    case("merge-too-many-meta-names",
         "$FYNDO -M $DATA/merge/meta63a.idx $DATA/merge/meta64b.idx out.idx || echo status $?\n"
         "ls\n",
         stdout=b"Counting files... 2 files.\nReading stopwords...status 255\n",
         stderr=b"fyndo: Too many meta names (at most 126).\n")
    many = merged("many.idx", [Doc("ma.html", "ma", 1), Doc("mb.html", "mb", 1)],
                  [("ma", [(1, 100, 1, 1)]), ("mb", [(2, 100, 1, 1)])],
                  metas=[("a%03d" % i, "") for i in range(63)] + [("b%03d" % i, "") for i in range(63)])
    case("merge-126-meta-names", "$FYNDO -M $DATA/merge/meta63a.idx $DATA/merge/meta63b.idx many.idx\n",
         stdout=progress(2, 0, 0), files={"many.idx": many.bytes()})
    case("merge-damaged-input",
         "head -c %d $DATA/merge/xy.idx > cut.idx\n"
         "$FYNDO -M $DATA/merge/yz.idx cut.idx out.idx || echo status $?\n"
         "ls\n" % (len(xy.header()) + 135 * 16 + 1 + 10),
         stdout=b"Counting files... 2 files.\nReading stopwords...status 255\ncut.idx\n",
         stderr=b"fyndo: The index file \"cut.idx\" is damaged.\n")

    # Dumps.
    case("dump-numbers", "$FYNDO -D $DATA/merge/apple.idx\n", stdout=apple.dump() + b"\n")
    case("dump-paths", "$FYNDO -v 4 -D $DATA/merge/apple.idx\n", stdout=apple.dump(paths=True) + b"\n")
    case("dump-several", "$FYNDO -D $DATA/merge/apple.idx $DATA/merge/nowords.idx $DATA/merge/props.idx\n",
         stdout=apple.dump() + b"\n" + nowords.dump() + b"\n" + props.dump() + b"\n")
    case("dump-missing-file", "$FYNDO -D $DATA/merge/apple.idx nothing.idx\n",
         stdout=apple.dump() + b"\n",
         stderr=b"fyndo: Couldn't open the index file \"nothing.idx\".\n", status=255)
    case("dump-unknown-format", "printf '# FYNDO format 1.3\\r\\n' > crlf.idx\n$FYNDO -D crlf.idx\n",
         stderr=b"fyndo: \"crlf.idx\" has an unknown format.\n", status=255)


if __name__ == "__main__":
    main()
