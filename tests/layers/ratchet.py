"""The lists of what a layer check still allows, which only shrink.

A list holds one entry a line, `<file below src/>: <what>`, optionally
followed by `# a comment`; blank lines and lines that are only a comment are
skipped.
"""
import os
import sys

REPOSITORY = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def read_list(path, comment_required=False):
    """(file, what) -> line number of each entry of the list."""
    entries = {}
    expected = "<file>: <what>" + ("  # comment" if comment_required else "")
    with open(path, encoding="utf-8") as listing:
        for number, line in enumerate(listing, 1):
            text, _, comment = line.partition("#")
            text = text.strip()
            if not text:
                continue
            file_name, sep, what = text.partition(": ")
            if (not sep or not file_name.strip() or not what.strip()
                    or (comment_required and not comment.strip())):
                sys.exit(f"{path}:{number}: expected '{expected}', got {line.rstrip()!r}")
            entries[(file_name.strip(), what.strip())] = number
    return entries


def compare(found, path, describe_new, describe_gone, comment_required=False):
    """Prints a line for each found (file, what) key the list lacks, through
    describe_new(key, found[key], list name), and for each listed one that was
    not found, through describe_gone(key), followed by which line to delete.
    Returns the exit status: 1 if anything was printed."""
    listed = read_list(path, comment_required)
    name = os.path.relpath(path, REPOSITORY)
    failed = False
    for key in sorted(found):
        if key not in listed:
            failed = True
            print(describe_new(key, found[key], name))
    for key, line in sorted(listed.items(), key=lambda item: item[1]):
        if key not in found:
            failed = True
            print(f"{name}:{line}: {describe_gone(key)}: delete the line "
                  f"'{key[0]}: {key[1]}' from {name}")
    return 1 if failed else 0
