#!/usr/bin/env python3
"""Checks that the library code below the driver holds no writable data.

Runs nm over the built static libraries (and object files) given on the
command line and picks every symbol defined in a writable data section:
.data, .bss, their thread-local forms .tdata and .tbss, the small and large
data sections, .data.rel and .data.rel.local (pointers patched at load time
and written afterwards), and common symbols.  The nm letter alone cannot
tell: d/D also marks .data.rel.ro (read-only once relocated: vtables,
tables of pointers declared const), and V/u (weak and unique objects:
inline variables, statics of inline functions and templates) may lie in any
section, so the section decides.

What the check leaves aside:
- objects compiled from src/driver, which owns the run's state;
- what the compiler, the standard library and the sanitizers bring: names in
  namespace std, __gnu_cxx or __cxxabiv1, names reserved to the
  implementation (a leading underscore or dot, as the sanitizers' __asan_*,
  __odr_asan*, __ubsan_*), and the reference to the exception personality
  routine (DW.ref.__gxx_personality_v0).
Everything else counts, in namespace fyndo or not.  The guard variable of a
static that is initialised at run time (_ZGV..., "guard variable for X") and
a temporary bound to a static reference count as their object X.

The writable objects that the code still holds are listed in
known_writable.txt, one a line, as `<source below src/>: <object>  # what it
is`.  The check fails on a writable object the list lacks, and on a listed
one that no longer exists (its line must then be deleted, so the list only
shrinks).

usage: check_writable_data.py [--nm NM] [--src DIR] [--known FILE] LIBRARY...
"""
import argparse
import os
import re
import subprocess
import sys

import ratchet

HERE = os.path.dirname(os.path.abspath(__file__))

WRITABLE_SECTION = re.compile(r"^(\.(t?data|t?bss|sdata|sbss|ldata|lbss)(\..*)?|\*COM\*)$")
RELRO_SECTION = re.compile(r"^\.data\.rel\.ro(\..*)?$")

STANDARD_NAMESPACES = ("std::", "__gnu_cxx::", "__cxxabiv1::", "__gnu_debug::")
TOOLCHAIN_NAMES = ("DW.ref.",)
# Names that stand for the object they belong to.
OWNED_BY = re.compile(r"^(guard variable for |reference temporary #\d+ for )")

# Spellings that differ between library ABIs, shortened so that the list reads
# the same whichever one the build uses.
SPELLINGS = [
    (re.compile(r"std::(__cxx11::)?basic_string<char, std::char_traits<char>, "
                r"std::allocator<char> ?>"), "std::string"),
    (re.compile(r"\[abi:[a-z0-9]+\]"), ""),
    (re.compile(r"std::__cxx11::"), "std::"),
]


def normalise(name):
    name = OWNED_BY.sub("", name.strip())
    for pattern, replacement in SPELLINGS:
        name = pattern.sub(replacement, name)
    return name


def is_toolchain(name):
    return (name.startswith(STANDARD_NAMESPACES) or name.startswith(TOOLCHAIN_NAMES)
            or name.startswith(("_", ".")))


def source_files(src_dir):
    """Source file name -> paths below src/ of the files of that name."""
    by_name = {}
    for root, dirs, files in os.walk(src_dir):
        dirs.sort()
        for name in sorted(files):
            if name.endswith((".cpp", ".cc", ".cxx", ".c")):
                relative = os.path.relpath(os.path.join(root, name), src_dir)
                by_name.setdefault(name, []).append(relative.replace(os.sep, "/"))
    return by_name


def source_of(library, member, by_name, src_dir):
    """The path below src/ of the source an object was compiled from, or the
    object's own name when no source of src/ matches it.  A library named
    after a folder (libfyndo_search.a) holds that folder's objects."""
    object_path = member or library
    stem = re.sub(r"\.(o|obj)$", "", os.path.basename(object_path))
    candidates = by_name.get(stem, [])
    if member is None:
        # A loose object file: its path in the build tree ends with the
        # source's path below src/ (CMakeFiles/<target>.dir/src/<folder>/x.cpp.o).
        tail = [c for c in candidates
                if re.sub(r"\.(o|obj)$", "", object_path).replace(os.sep, "/")
                .endswith("/src/" + c)]
        candidates = tail or candidates
    else:
        folder = re.match(r"^(?:lib)?fyndo_(\w+)\.(a|lib)$", os.path.basename(library))
        if folder and os.path.isdir(os.path.join(src_dir, folder.group(1))):
            candidates = [c for c in candidates if c.startswith(folder.group(1) + "/")]
    if len(candidates) == 1:
        return candidates[0], False
    if candidates:
        # Two sources of one name in one library: nm cannot tell their objects
        # apart.  Driver code only if all of them are.
        return "{" + ",".join(candidates) + "}", all(c.startswith("driver/") for c in candidates)
    return stem, False


def writable_objects(nm, libraries, src_dir):
    """(source, object) -> (section, size) for the writable data the
    libraries define outside the driver."""
    by_name = source_files(src_dir)
    found = {}
    for library in libraries:
        if not os.path.isfile(library):
            sys.exit(f"{library}: no such library (build it first)")
        result = subprocess.run([nm, "-A", "-C", "--format=sysv", library],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                universal_newlines=True, errors="replace")
        if result.returncode != 0:
            sys.exit(f"{nm} failed on {library}:\n{result.stderr}")
        is_archive = library.endswith((".a", ".lib"))
        sections_seen = False
        for line in result.stdout.splitlines():
            if not line.startswith(library + ":"):
                continue
            fields = line.rsplit("|", 6)
            if len(fields) != 7:
                continue
            head, section = fields[0], fields[6].strip()
            sections_seen = sections_seen or bool(section)
            if not WRITABLE_SECTION.match(section) or RELRO_SECTION.match(section):
                continue
            rest = head[len(library) + 1:]
            member = None
            if is_archive:
                member, _, rest = rest.partition(":")
            name = normalise(rest)
            if is_toolchain(name):
                continue
            source, in_driver = source_of(library, member, by_name, src_dir)
            if in_driver or source.startswith("driver/"):
                continue
            size = int(fields[4].strip() or "0", 16)
            key = (source, name)
            _, known_size = found.get(key, (section, 0))
            found[key] = (section, max(size, known_size))
        if not sections_seen:
            # Objects compiled for link-time optimisation, for one, carry no
            # sections that nm can show: the check would pass unseen.
            sys.exit(f"{nm} shows no symbol defined in a section of {library}: "
                     f"cannot check its data")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--src", default=os.path.join(ratchet.REPOSITORY, "src"))
    parser.add_argument("--known", default=os.path.join(HERE, "known_writable.txt"))
    parser.add_argument("libraries", nargs="+")
    args = parser.parse_args()

    found = writable_objects(args.nm, args.libraries, os.path.normpath(args.src))

    def describe_new(key, where, list_name):
        (source, name), (section, size) = key, where
        return (f"src/{source}: {name} ({size} bytes in {section}) is writable data outside "
                f"the driver; make it a constant or a member of the object that owns it "
                f"({list_name} takes no new lines)")

    def describe_gone(key):
        return f"src/{key[0]} no longer holds the writable object {key[1]}"

    status = ratchet.compare(found, args.known, describe_new, describe_gone, comment_required=True)
    if status == 0:
        print(f"{len(found)} known writable object(s) outside the driver, no new one")
    return status


if __name__ == "__main__":
    sys.exit(main())
