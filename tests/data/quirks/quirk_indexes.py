#!/usr/bin/env python3
"""Writes hand-made index files with unusual but readable contents into the
current directory, for the end-to-end cases tests/cli/cases/quirk-*.

    python3 quirk_indexes.py NAME...

The files are laid out by the index-file builder of tests/data/merge (the
same layout rules), with a few additions the writers of the program never
produce: raw word entries, a long "# Name:" line, hand-written meta-name
marks.
"""
import os
import sys

sys.dont_write_bytecode = True  # nothing is left behind in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "merge"))
from make_fixtures import Doc, Index, packed  # noqa: E402


class QuirkIndex(Index):
    """An Index whose word entries may be raw bytes (written after the word
    and its colon as they stand, closing 0 byte included or not), and whose
    "# Name:" line may be given."""

    def __init__(self, saved_as, docs, words, name=None, **kw):
        super().__init__(saved_as, docs, words, **kw)
        self.name = name

    def header(self):
        head = super().header()
        if self.name is not None:
            head = head.replace(b"# Name: (no name)\n", b"# Name: " + self.name + b"\n")
        return head

    def entry(self, word, locations):
        if isinstance(locations, bytes):
            return word.encode("latin-1") + b":" + locations
        return super().entry(word, locations)


def location(*numbers):
    return b"".join(packed(n) for n in numbers)


KINDS_DOC = Doc("k.html", "Kinds", 10, props=[(2, "va"), (3, "vb"), (4, "vnone"), (5, "vc")])

INDEXES = {
    # Meta-name marks the writers never write: a negative kind, a kind above
    # 2, a name left empty.  The k-th token still has number k + 2.
    "kinds.idx": QuirkIndex(
        "kinds.idx", [KINDS_DOC],
        [("plain", [(1, 1160, 9, 1)]),
         ("x", [(1, 1160, 1, 2), (1, 580, 1, 3), (1, 300, 1, 4), (1, 200, 1, 5)])],
        metas=[("a", "\"-1"), ("b", "\"3"), ("", "\"1"), ("c", "\"2")]),

    # Odd numbers in the word section: a rank of 2^64 + 2^33 + 5 (beyond 64
    # bits), a 0 byte inside a rank, and a last entry that has no closing 0
    # byte but a stray byte at the very end of the section.
    "numbers.idx": QuirkIndex(
        "numbers.idx", [Doc("n/one.txt", "one", 1), Doc("n/two.txt", "two", 2)],
        [("big", location(1, 2**64 + 2**33 + 5, 9, 1) + b"\0"),
         ("cut", location(2) + b"\x81\x00"),
         ("next", location(2, 700, 9, 1) + b"\0"),
         ("tail", location(1, 300, 9, 1) + b"\x05")]),

    # A last entry that stops after its last pad byte, without its closing
    # 0 byte: the word section ends where a number should begin.
    "unclosed.idx": QuirkIndex(
        "unclosed.idx", [Doc("u.txt", "u", 1)],
        [("open", location(1, 300, 9, 1))]),
}


def long_name_index(saved_as, name_length):
    """A stemmed index (running stored as run) whose "# Name:" line holds
    name_length bytes after "# Name: "."""
    name = (b"long name " * (name_length // 10 + 1))[:name_length]
    return QuirkIndex(saved_as, [Doc("r.txt", "r.txt", 20)],
                      [("run", [(1, 1160, 9, 1)]), ("walk", [(1, 580, 9, 1)])],
                      name=name, stemming=1)


# A reader of 2000-byte lines takes at most 1999 bytes at a time: with 1990
# bytes of name the line and its newline are 1999 bytes, with 1991 one more.
INDEXES["short.idx"] = long_name_index("short.idx", 1990)
INDEXES["long.idx"] = long_name_index("long.idx", 1991)


def main():
    for name in sys.argv[1:]:
        with open(name, "wb") as f:
            f.write(INDEXES[name].bytes())


if __name__ == "__main__":
    main()
