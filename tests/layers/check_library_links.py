#!/usr/bin/env python3
"""Checks that every library of src/ calls only into the libraries it links.

Each folder of src/ builds one static library that names the libraries below
it that it links.  A static library links even when one of its objects calls
a function of a library it does not name: the program that takes the upper
library as well resolves the call, and a unit-test program that does not use
that object never pulls it in.  So this check reads the archives themselves:
every symbol an object of a library leaves undefined must be defined in that
library, in a library it links (directly or through the ones it links), or in
none of the given libraries (the C and C++ runtime).  A symbol that only a
library it does not link defines is a call upward or sideways, and fails.

Each library is given as NAME=ARCHIVE=LINKED,... where LINKED names the
libraries it links directly (other names, e.g. of outside libraries such as
Threads::Threads, are ignored).

usage: check_library_links.py [--nm NM] NAME=ARCHIVE=LINKED,...  ...
"""
import argparse
import subprocess
import sys

# nm letters of a symbol defined for other objects to use.
GLOBAL_DEFINITION = set("ABCDGIRSTVWiu")


def symbols(nm, archive):
    """(defined names, {undefined name: first object that needs it})."""
    result = subprocess.run([nm, "-A", "-P", archive], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, universal_newlines=True, errors="replace")
    if result.returncode != 0:
        sys.exit(f"{nm} failed on {archive}:\n{result.stderr}")
    defined, undefined = set(), {}
    for line in result.stdout.splitlines():
        where, _, rest = line.rpartition(": ")
        fields = rest.split()
        if len(fields) < 2:
            continue
        name, kind = fields[0], fields[1]
        if kind == "U":
            member = where[where.find("[") + 1:-1] if where.endswith("]") else where
            undefined.setdefault(name, member)
        elif kind in GLOBAL_DEFINITION:
            defined.add(name)
    return defined, undefined


def demangle(names):
    result = subprocess.run(["c++filt"], input="\n".join(names), stdout=subprocess.PIPE,
                            universal_newlines=True)
    lines = result.stdout.splitlines() if result.returncode == 0 else []
    return lines if len(lines) == len(names) else list(names)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--nm", default="nm")
    parser.add_argument("libraries", nargs="+", metavar="NAME=ARCHIVE=LINKED,...")
    args = parser.parse_args()

    archives, links = {}, {}
    for given in args.libraries:
        name, _, rest = given.partition("=")
        archive, _, linked = rest.rpartition("=") if "=" in rest else (rest, "", "")
        archives[name] = archive
        links[name] = [n for n in linked.split(",") if n]

    def reachable(name, seen):
        for linked in links.get(name, []):
            if linked in archives and linked not in seen:
                seen.add(linked)
                reachable(linked, seen)
        return seen

    tables = {name: symbols(args.nm, archive) for name, archive in archives.items()}
    problems = []
    for name in archives:
        allowed = reachable(name, {name})
        for symbol, member in sorted(tables[name][1].items()):
            if any(symbol in tables[a][0] for a in allowed):
                continue
            owners = sorted(n for n in archives if symbol in tables[n][0])
            if owners:
                problems.append((name, member, symbol, owners))
    if problems:
        readable = demangle([p[2] for p in problems])
        for (name, member, _, owners), symbol in zip(problems, readable):
            print(f"{name}: {member} uses {symbol}, defined in {', '.join(owners)}, "
                  f"which {name} does not link")
        return 1
    print(f"{len(archives)} libraries call only into the libraries they link")
    return 0


if __name__ == "__main__":
    sys.exit(main())
