#!/usr/bin/env python3
"""Checks that the folders of src/ include each other only downwards.

Every folder of src/ is a layer with a rank:

  support < config < vocabulary < indexing < {indexfile, sources} < {search, merge}
          < engine < driver (and any other folder: a client, e.g. web)

A file may include headers of its own folder and of folders of a lower rank.
Including a header of a higher rank, or of another folder of the same rank,
is a violation.  Both spellings of a quoted include are followed: the path
relative to the including file (tried first, as the compiler does) and the
path below src/ (`#include "config/settings.h"`).

The violations that the code still holds are listed, one a line, in
known_violations.txt as `<file below src/>: <included header below src/>`.
The check fails on a violation the list lacks, and on a listed one that no
longer occurs (its line must then be deleted, so the list only shrinks).

usage: check_includes.py [--src DIR] [--known FILE]
"""
import argparse
import os
import re
import sys

import ratchet

# Rank of each folder under src/.  A folder not named here is a client of the
# engine, at the driver's rank: it may include everything below, and no other
# folder may include it.
RANKS = {
    "support": 0,
    "config": 1,
    "vocabulary": 2,
    "indexing": 3,
    "indexfile": 4,
    "sources": 4,
    "search": 5,
    "merge": 5,
    "engine": 6,
    "driver": 7,
    "web": 7,
}
CLIENT_RANK = RANKS["driver"]

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')

HERE = os.path.dirname(os.path.abspath(__file__))


def layer_of(relative_path):
    """The folder below src/ that holds a path relative to src/."""
    parts = relative_path.split("/")
    return parts[0] if len(parts) > 1 else ""


def rank_of(layer):
    return RANKS.get(layer, CLIENT_RANK)


def resolve(src_dir, including_file, header):
    """The included header as a path relative to src/, or None when it is
    not a file of src/ (a system or third-party header spelled with quotes)."""
    for base in (os.path.dirname(including_file), src_dir):
        path = os.path.normpath(os.path.join(base, header))
        if os.path.isfile(path):
            relative = os.path.relpath(path, src_dir).replace(os.sep, "/")
            return None if relative.startswith("../") else relative
    return None


def find_violations(src_dir):
    """(file, header) -> line: each include, both paths relative to src/,
    that breaks the layering, with the line it was first met on."""
    found = {}
    for root, dirs, files in os.walk(src_dir):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(root, name)
            relative = os.path.relpath(path, src_dir).replace(os.sep, "/")
            layer = layer_of(relative)
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    header = resolve(src_dir, path, match.group(1))
                    if header is None:
                        continue
                    target = layer_of(header)
                    if target == layer:
                        continue
                    if rank_of(target) >= rank_of(layer):
                        found.setdefault((relative, header), number)
    return found


def describe(layer):
    if layer in RANKS:
        return f"{layer} (rank {RANKS[layer]})"
    return f"{layer or 'src/'} (a client, rank {CLIENT_RANK})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--src", default=os.path.join(ratchet.REPOSITORY, "src"))
    parser.add_argument("--known", default=os.path.join(HERE, "known_violations.txt"))
    args = parser.parse_args()
    src_dir = os.path.normpath(args.src)

    found = find_violations(src_dir)

    def describe_new(key, line, list_name):
        (file_name, header), layer, target = key, layer_of(key[0]), layer_of(key[1])
        relation = "of the same rank" if rank_of(target) == rank_of(layer) else "above it"
        return (f"src/{file_name}:{line}: includes \"{header}\": {describe(layer)} may not "
                f"include a header of {describe(target)}, a layer {relation}; move the code "
                f"to a layer that may use it ({list_name} takes no new lines)")

    def describe_gone(key):
        return f"src/{key[0]} no longer includes \"{key[1]}\" against the layering"

    status = ratchet.compare(found, args.known, describe_new, describe_gone)
    if status == 0:
        print(f"{len(found)} known include(s) against the layering, no new one")
    return status


if __name__ == "__main__":
    sys.exit(main())
