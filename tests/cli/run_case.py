#!/usr/bin/env python3
"""Runs one end-to-end case of the fyndo program and compares its results.

A case is a directory holding:
  cmd              shell commands, run by /bin/sh in a fresh empty directory;
                   $FYNDO names the program, $DATA the fixture directory,
                   $SRC the source tree.  The status of the last command counts.
  stdout           expected standard output (missing means empty)
  stderr           expected standard error (missing means empty)
  status           expected exit status (missing means 0)
  files/NAME       expected contents of the file NAME left in the run directory,
                   compared byte for byte; the "# Indexed on: " header line of
                   index files is masked on both sides.

With --update the actual results are written into the case (for review by hand
before committing: expected results are checked against the documented formats,
never taken on trust).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

DATE_LINE = re.compile(rb"^# Indexed on: [^\n]*$", re.M)


def mask(data):
    return DATE_LINE.sub(b"# Indexed on: <date>", data)


def show(label, expected, actual):
    sys.stdout.write("--- %s differs\n" % label)
    sys.stdout.write("expected: %r\n" % expected[:4000])
    sys.stdout.write("actual:   %r\n" % actual[:4000])


def read(path, default=b""):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return default


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--fyndo", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--update", action="store_true")
    ap.add_argument("--keep", action="store_true", help="keep the run directory")
    ap.add_argument("case")
    args = ap.parse_args()

    case = os.path.abspath(args.case)
    run_dir = tempfile.mkdtemp(prefix="fyndo-case-")
    env = dict(os.environ)
    env["FYNDO"] = os.path.abspath(args.fyndo)
    env["DATA"] = os.path.abspath(args.data)
    env["SRC"] = os.path.abspath(args.source)
    env["CASE"] = case
    env["TZ"] = "UTC"
    env["LC_ALL"] = "C"
    try:
        proc = subprocess.run(["/bin/sh", "-e", os.path.join(case, "cmd")],
                              cwd=run_dir, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=300)
        actual = {"stdout": mask(proc.stdout), "stderr": proc.stderr,
                  "status": b"%d\n" % proc.returncode}
        expected_files = {}
        files_dir = os.path.join(case, "files")
        if os.path.isdir(files_dir):
            for name in sorted(os.listdir(files_dir)):
                expected_files[name] = read(os.path.join(files_dir, name))

        if args.update:
            for key in ("stdout", "stderr"):
                path = os.path.join(case, key)
                if actual[key] or os.path.exists(path):
                    with open(path, "wb") as f:
                        f.write(actual[key])
            status_path = os.path.join(case, "status")
            if actual["status"] != b"0\n" or os.path.exists(status_path):
                with open(status_path, "wb") as f:
                    f.write(actual["status"])
            for name in expected_files:
                shutil.copyfile(os.path.join(run_dir, name), os.path.join(files_dir, name))
            print("updated", case)
            return 0

        failed = False
        for key, default in (("stdout", b""), ("stderr", b""), ("status", b"0\n")):
            want = read(os.path.join(case, key), default)
            if key == "stdout":
                want = mask(want)
            if want != actual[key]:
                show(key, want, actual[key])
                failed = True
        for name, want in expected_files.items():
            got = read(os.path.join(run_dir, name), None)
            if got is None:
                print("--- file %s was not written" % name)
                failed = True
            elif mask(want) != mask(got):
                show("file " + name, mask(want), mask(got))
                failed = True
        if failed:
            print("case:", case)
            print("stderr was:", proc.stderr.decode("latin-1")[:2000])
            return 1
        return 0
    finally:
        if args.keep:
            print("run directory kept:", run_dir)
        else:
            shutil.rmtree(run_dir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
