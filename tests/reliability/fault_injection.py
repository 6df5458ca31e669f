#!/usr/bin/env python3
"""Fault injection against the fyndo program: each scenario is one test.

  write_limit            output that cannot be written (file-size limit,
                         /dev/full): fatal message with the reason, status
                         255 (not death by SIGXFSZ), the previous index of
                         that name untouched, no temporary file left
  unwritable_folder      an index in a folder that takes no new file, though
                         the index itself is writable: refused before the
                         walk, naming the folder, the index untouched (run as
                         nobody when the tests run as root)
  durable_rename         the new index is synced before its rename, and its
                         folder after it (watched with strace)
  signalled_index        an index run whose output pipe is closed (SIGPIPE),
                         or ended by SIGQUIT or SIGXCPU, while it writes:
                         it dies by that signal and leaves no temporary
  signalled_merge        SIGINT, SIGTERM or SIGHUP during a merge of four
                         inputs: the process dies by that signal and leaves
                         none of its intermediate files
  signalled_crawl        the same signals during a crawl, with a spider script
                         run once per URL and with one that speaks the line
                         protocol: the spider script is stopped and the
                         crawl's private folder removed
  signalled_filter       the same signals while a FileFilter runs (with one
                         parser thread and with two): the filter and what it
                         started in its process group are killed with the run
  out_of_memory          an address-space limit while indexing and searching:
                         the out-of-memory message and status 255, no crash
  threads_refused        a run whose threads cannot be started (each stack would
                         pass an address-space limit) writes, with -j 4, what
                         -j 1 writes, an update included
  killed_index           indexing killed (SIGKILL) at points through its run:
                         the index of that name is the old one or the complete
                         new one, and answers searches; the next run writing
                         it removes the temporaries the killed one left
  killed_update          the same for an update, which writes its record too
  killed_merge           the same for a merge into an existing output
  search_during_rewrite  searches while the index is rewritten again and again
                         see the old answer or the new one, never a mix
  spider_garbage         a crawl whose spider script writes garbage result
                         files ends normally with a readable index
  spider_page_limit      a page of 1 GiB, served on 127.0.0.1: the spider
                         script (both ways of running it) keeps its first
                         64 MiB under an address-space limit of 512 MiB, and a
                         crawl of it indexes them, fyndo under the same limit

Exit status 77 means skipped (memory limits cannot be set on sanitizer builds;
strace, perl or the user nobody missing).
"""
import argparse
import os
import pwd
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SKIPPED = 77
DATE_LINE = re.compile(rb"^# Indexed on: [^\n]*$", re.M)
OUT_OF_MEMORY = b"fyndo: Ran out of memory (could not allocate enough)!\n"

FYNDO = None


def fail(message):
    sys.stdout.write("FAILED: %s\n" % message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def run(args, limits=(), user=None, program=None, **kw):
    def prepare():
        for which, value in limits:
            resource.setrlimit(which, (value, value))
        if user is not None:
            os.setgroups([])
            os.setgid(user.pw_gid)
            os.setuid(user.pw_uid)
    return subprocess.run([program or FYNDO] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, preexec_fn=prepare, timeout=300, **kw)


def write_documents(directory, count, words_per_file, prefix, seed):
    os.makedirs(directory, exist_ok=True)
    rng = random.Random(seed)
    for n in range(count):
        words = ["%s%06d" % (prefix, rng.randrange(10 ** 6)) for _ in range(words_per_file)]
        words.append("common")
        with open(os.path.join(directory, "d%04d.txt" % n), "w") as f:
            f.write(" ".join(words))


def index(directory, name):
    result = run(["-i", directory, "-f", name, "-v", "0"])
    check(result.returncode == 0, "indexing %s failed: %r" % (directory, result.stderr))


def answer(name, words="common"):
    result = run(["-w", words, "-f", name])
    check(result.returncode == 0, "search failed: %r" % result.stderr)
    return DATE_LINE.sub(b"", result.stdout)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def leftovers(directory):
    return sorted(n for n in os.listdir(directory) if n.startswith("."))


def scenario_write_limit(_args):
    write_documents("small", 2, 20, "s", 1)
    write_documents("big", 20, 200, "b", 2)
    index("small", "idx")
    before = read("idx")
    cases = [
        (["-i", "big", "-f", "idx", "-v", "0"], [(resource.RLIMIT_FSIZE, 4096)],
         b'fyndo: Couldn\'t write the index file "idx" (File too large).\n'),
        (["-M", "idx", "idx", "idx"], [(resource.RLIMIT_FSIZE, 1024)],
         b'fyndo: Couldn\'t write the merged index file "idx" (File too large).\n'),
        (["-i", "big", "-f", "/dev/full", "-v", "0"], [],
         b'fyndo: Couldn\'t write the index file "/dev/full" (No space left on device).\n'),
    ]
    # The limit is met with SIGXFSZ at its default action (death), as a
    # shell's "ulimit -f" leaves it: the write must fail, not the process.
    for args, limits, message in cases:
        result = run(args, limits=limits)
        check(result.returncode == 255, "%s: status %d" % (args, result.returncode))
        check(result.stderr == message, "%s: message %r" % (args, result.stderr))
        check(read("idx") == before, "%s: the previous index changed" % args)
        check(leftovers(".") == [], "%s: left %s" % (args, leftovers(".")))
    check(b"small/d0001.txt" in answer("idx"), "the previous index no longer answers")


def scenario_unwritable_folder(_args):
    """Root writes anywhere, so as root the program runs as nobody in a
    folder owned by root; otherwise the folder is made read-only."""
    user = None
    if os.geteuid() == 0:
        try:
            user = pwd.getpwnam("nobody")
        except KeyError:
            return SKIPPED
        os.chmod(".", 0o755)
    # The build may lie in a folder that nobody cannot enter (a checkout in
    # a private temporary folder): that user runs a copy kept here.
    program = None
    if user is not None:
        program = os.path.abspath("fyndo-copy")
        shutil.copy(FYNDO, program)
        os.chmod(program, 0o755)
    write_documents("small", 2, 20, "s", 1)
    write_documents("big", 3, 50, "b", 2)
    os.makedirs("folder")
    index("small", "folder/idx")
    before = read("folder/idx")
    os.chmod("folder/idx", 0o666)
    os.chmod("folder", 0o555)
    try:
        for name in ("folder/idx", "folder/new"):
            result = run(["-i", "big", "-f", name, "-v", "3"], user=user, program=program)
            message = ("fyndo: Couldn't write the index file \"%s\" "
                       "(can't create a file in \"folder\": Permission denied).\n" % name).encode()
            check(result.returncode == 255, "%s: status %d" % (name, result.returncode))
            check(result.stderr == message, "%s: message %r" % (name, result.stderr))
            # Verbosity 3 lists each file walked: the run ended before the walk.
            check(result.stdout == b'Indexing Data Source: "File-System"\n', "%s: %r" % (name, result.stdout))
            check(read("folder/idx") == before, "%s: the index in the folder changed" % name)
            check(sorted(os.listdir("folder")) == ["idx"], "%s: left %s" % (name, os.listdir("folder")))
    finally:
        os.chmod("folder", 0o755)


def scenario_durable_rename(_args):
    strace = shutil.which("strace")
    if strace is None:
        return SKIPPED
    write_documents("small", 2, 20, "s", 1)
    os.makedirs("out")
    index("small", "out/idx")
    # The leak checker of a sanitizer build cannot work under a tracer.
    env = dict(os.environ, ASAN_OPTIONS=(os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":"))
    result = subprocess.run([strace, "-f", "-o", "trace", "-e", "trace=openat,fsync,rename,renameat,renameat2",
                             FYNDO, "-i", "small", "-f", "out/idx", "-v", "0"], env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    if result.returncode != 0 and b"ptrace" in result.stderr:
        return SKIPPED  # tracing is not allowed here
    check(result.returncode == 0, "traced run: status %d %r" % (result.returncode, result.stderr[-2000:]))
    calls = [line.split(None, 1)[1] for line in read("trace").decode("latin-1").splitlines() if " " in line]
    renames = [n for n, call in enumerate(calls) if re.match(r'rename(at2?)?\(.*"out/\.idx\.\w+\.fyndo", .*"out/idx".*= 0$', call)]
    check(len(renames) == 1, "no single rename into place:\n%s" % "\n".join(calls[-20:]))
    at = renames[0]
    check(any(re.match(r"fsync\(\d+\) += 0$", call) for call in calls[:at]), "the new index is not synced")
    folder = [re.search(r"= (\d+)$", call).group(1) for call in calls[at:]
              if re.match(r'openat\(AT_FDCWD, "out", [^)]*O_DIRECTORY[^)]*\) += \d+$', call)]
    check(folder and any(re.match(r"fsync\(%s\) += 0$" % fd, call) for fd in folder for call in calls[at:]),
          "the folder is not synced after the rename:\n%s" % "\n".join(calls[at:]))


def stopped_when_ready(process, ready, what):
    """Polls (for at most 60 s) until ready(pid) holds, then stops the
    process with SIGSTOP, so that it cannot run past that point before it is
    struck; gives whether it still holds once stopped (False: it went past
    the point, or ended, between the poll and the stop)."""
    deadline = time.monotonic() + 60
    while process.poll() is None and not ready(process.pid):
        check(time.monotonic() < deadline, "%s never came to the point to strike" % what)
        time.sleep(0.002)
    if process.poll() is not None:
        return False
    os.kill(process.pid, signal.SIGSTOP)
    while process.poll() is None:
        try:
            with open("/proc/%d/stat" % process.pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] in ("T", "t"):
                    break
        except OSError:
            break
        time.sleep(0.001)
    if process.poll() is None and ready(process.pid):
        return True
    if process.poll() is None:
        os.kill(process.pid, signal.SIGCONT)
    return False


def strike_at(start, sig, ready, what, before_continue=None):
    """Starts a process with start(), stops it where ready(pid) holds, sends
    it sig and lets it go on (a stopped process takes the signal when it
    continues; before_continue(process), when given, acts in place of the
    signal); gives the process once it has ended.  A run that went past the
    point before it could be stopped, as a fast run on a loaded machine can,
    is started again, up to five times."""
    for _ in range(5):
        process = start()
        try:
            if stopped_when_ready(process, ready, what):
                if before_continue is not None:
                    before_continue(process)
                else:
                    os.kill(process.pid, sig)
                os.kill(process.pid, signal.SIGCONT)
                process.wait(timeout=60)
                return process
            process.wait(timeout=60)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            if process.stdout is not None and not process.stdout.closed:
                process.stdout.close()
    check(False, "%s: %s always ended before the signal could strike" % (sig.name, what))
    return None


def signalled_run(args, sig, ready):
    """Runs the program with args and sends it sig once ready(pid) holds;
    gives its exit status."""
    process = strike_at(
        lambda: subprocess.Popen([FYNDO] + args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL), sig, ready, " ".join(args))
    return process.returncode


TEMPORARY_FOLDER = "/tmp"  # where the merge makes its intermediate files


def open_temporaries(pid):
    """The merge's intermediate files the process holds open: an input being
    read, or the temporary a step writes (".NAME.XXXXXX.fyndo" beside NAME)."""
    names = set()
    try:
        fds = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return names
    for fd in fds:
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        folder, base = os.path.split(target)
        if folder == TEMPORARY_FOLDER and base.lstrip(".").startswith("fyndo-merge-"):
            names.add(target)
            if base.startswith("."):
                names.add(os.path.join(folder, base[1:].rsplit(".", 2)[0]))
    return names


def scenario_signalled_merge(_args):
    if not os.path.isdir("/proc/self/fd"):
        return SKIPPED
    names = []
    for n in range(4):
        write_documents("in%d" % n, 2, 60000, "w%d" % n, n + 1)
        names.append("in%d.idx" % n)
        index("in%d" % n, names[-1])
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        seen = set()

        def reads_an_intermediate_file(pid):
            # Once a step reads one, an intermediate file exists.
            seen.update(open_temporaries(pid))
            return any(not os.path.basename(name).startswith(".") for name in seen)

        status = signalled_run(["-M"] + names + ["out.idx"], sig, reads_an_intermediate_file)
        check(status == -sig, "%s: status %d" % (sig.name, status))
        left = sorted(name for name in seen if os.path.lexists(name))
        check(left == [], "%s: left %s" % (sig.name, left))
        check(not os.path.exists("out.idx"), "%s: an output was written" % sig.name)


def holds_index_temporary(pid, name):
    """Whether the process holds open the temporary an index run writes
    (".NAME.XXXXXX.fyndo" beside NAME)."""
    try:
        fds = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return False
    for fd in fds:
        try:
            target = os.path.basename(os.readlink("/proc/%d/fd/%s" % (pid, fd)))
        except OSError:
            continue
        if target.startswith("." + name + "."):
            return True
    return False


def scenario_signalled_index(_args):
    """An index run ended while its temporary is open: by a closed pipe on
    its standard output (as "fyndo -i DIR | head -3" ends), by SIGQUIT and by
    SIGXCPU.  It dies by that signal, leaves no temporary, and the earlier
    index of that name is untouched."""
    if not os.path.isdir("/proc/self/fd"):
        return SKIPPED
    write_documents("small", 2, 20, "s", 1)
    write_documents("big", 200, 3000, "b", 2)
    index("small", "idx")
    before = read("idx")
    for sig in (signal.SIGPIPE, signal.SIGQUIT, signal.SIGXCPU):
        # No core file from SIGQUIT.
        start = lambda: subprocess.Popen([FYNDO, "-i", "big", "-f", "idx", "-v", "1"], stdin=subprocess.DEVNULL,
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                         preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
        # A closed pipe: its next line meets it.
        close_pipe = (lambda p: p.stdout.close()) if sig == signal.SIGPIPE else None
        process = strike_at(start, sig, lambda pid: holds_index_temporary(pid, "idx"), "an index run", close_pipe)
        check(process.returncode == -sig, "%s: status %d" % (sig.name, process.returncode))
        check(leftovers(".") == [], "%s: left %s" % (sig.name, leftovers(".")))
        check(read("idx") == before, "%s: the earlier index changed" % sig.name)


SLOW_SPIDER = r"""#!/usr/bin/perl
# Says it runs, then waits: the crawl is stopped meanwhile.
my ($prefix, $url) = @ARGV;
open(my $p, '>', "spider.pid.part") or die; print $p $$; close $p;
rename("spider.pid.part", "spider.pid");
sleep 30;
open(my $r, '>', "$prefix.response"); print $r "404
"; close $r;
exit 0;
"""


SLOW_LINE_SPIDER = r"""#!/usr/bin/perl
# fyndo-spider-protocol: lines
# Says it runs, takes a request, then waits: the crawl is stopped meanwhile.
open(my $p, '>', "spider.pid.part") or die; print $p $$; close $p;
rename("spider.pid.part", "spider.pid");
while (my $line = <STDIN>) { last if $line eq "\n" }
sleep 30;
"""


def set_up_crawl(spider_script, directives):
    """A crawl configuration (crawl.conf) that runs the given spider script and
    keeps its private folder in tmp."""
    os.makedirs("spider")
    os.makedirs("tmp")
    with open("spider/doverazudev.pl", "w") as f:
        f.write(spider_script)
    with open("crawl.conf", "w") as f:
        f.write("spiderdirectory spider\ntmpdir tmp\ndelay 0\n" + directives)


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def scenario_signalled_crawl(_args):
    if shutil.which("perl") is None:
        return SKIPPED
    for script in (SLOW_SPIDER, SLOW_LINE_SPIDER):
        set_up_crawl(script, "")
        signalled_crawls()
        shutil.rmtree("spider")
        shutil.rmtree("tmp")


def signalled_crawls():
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        try:
            status = signalled_run(["-S", "http", "-c", "crawl.conf", "-i", "http://127.0.0.1:1/", "-f", "idx",
                                    "-v", "0"], sig, lambda _pid: os.path.exists("spider.pid"))
        finally:
            spider = int(read("spider.pid")) if os.path.exists("spider.pid") else None
            spider_left = spider is not None and alive(spider)
            if spider_left:
                os.kill(spider, signal.SIGKILL)
            if spider is not None:
                os.remove("spider.pid")
        check(status == -sig, "%s: status %d" % (sig.name, status))
        check(not spider_left, "%s: the spider script still runs" % sig.name)
        check(os.listdir("tmp") == [], "%s: the crawl left %s in tmp" % (sig.name, os.listdir("tmp")))


SLEEPING_FILTER = r"""#!/bin/sh
# Starts a second process in its group, says both ids, then waits: the run
# is ended meanwhile.
sleep 30 &
echo "$$ $!" > filter.pids
wait
"""


def read_if_there(path):
    try:
        return read(path)
    except FileNotFoundError:
        return b""


def become_subreaper():
    """Orphans below this process come to it (Linux), so it can reap the
    filters a killed run leaves and see what ended them."""
    try:
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        return libc.prctl(36, 1, 0, 0, 0) == 0  # PR_SET_CHILD_SUBREAPER
    except (OSError, AttributeError):
        return False


def scenario_signalled_filter(_args):
    if not become_subreaper():
        return SKIPPED
    os.makedirs("docs")
    with open("docs/a.slow", "w") as f:
        f.write("compressed words\n")
    with open("slow-filter", "w") as f:
        f.write(SLEEPING_FILTER)
    os.chmod("slow-filter", 0o755)
    with open("filter.conf", "w") as f:
        f.write("FileFilter .slow %s\n" % os.path.abspath("slow-filter"))
    for sig, threads in ((signal.SIGINT, "1"), (signal.SIGTERM, "2"), (signal.SIGHUP, "2")):
        try:
            status = signalled_run(["-c", "filter.conf", "-i", "docs", "-f", "idx", "-v", "0", "-j", threads], sig,
                                   lambda _pid: read_if_there("filter.pids").endswith(b"\n"))
            pids = [int(word) for word in read("filter.pids").split()]
        finally:
            if os.path.exists("filter.pids"):
                os.remove("filter.pids")
        check(status == -sig, "%s: status %d" % (sig.name, status))
        # What is left of the group comes to this process (the script itself
        # may have been reaped by the run, its second process by the script):
        # each killed, where a filter that outlived the run would end its
        # sleep and exit 0.
        while True:
            try:
                pid, ended = os.waitpid(-pids[0], 0)
            except ChildProcessError:
                break
            check(os.WIFSIGNALED(ended) and os.WTERMSIG(ended) == signal.SIGKILL,
                  "%s, -j %s: filter process %d ended with status %#x" % (sig.name, threads, pid, ended))
        try:
            os.killpg(pids[0], 0)
            check(False, "%s: the filter's process group is still there" % sig.name)
        except ProcessLookupError:
            pass
        check(leftovers(".") == [], "%s: left %s" % (sig.name, leftovers(".")))


def scenario_out_of_memory(args):
    if args.sanitized:
        return SKIPPED
    write_documents("big", 4, 100000, "w", 3)
    write_documents("small", 2, 20, "s", 1)
    index("small", "idx")
    before = read("idx")
    limit = [(resource.RLIMIT_AS, 40 * 1024 * 1024)]
    result = run(["-i", "big", "-f", "idx", "-v", "0"], limits=limit)
    check(result.returncode == 255, "indexing: status %d" % result.returncode)
    check(result.stderr == OUT_OF_MEMORY, "indexing: message %r" % result.stderr)
    check(read("idx") == before, "indexing: the previous index changed")
    check(leftovers(".") == [], "indexing: left %s" % leftovers("."))

    index("big", "big.idx")
    result = run(["-w", "w*", "-f", "big.idx"], limits=limit)
    check(result.returncode == 255, "search: status %d" % result.returncode)
    check(result.stderr == OUT_OF_MEMORY, "search: message %r" % result.stderr)


def comparable_answer(name):
    # The file's name, and an update's stamp of its own run.
    return re.sub(rb"# (Saved as|Update base): [^\n]*\n", b"", answer(name))


KILL_FRACTIONS = [0.05, 0.2, 0.4, 0.6, 0.8, 0.95, 1.5]


def killed_run(args, what):
    """Runs args (whose last argument is the output) to completion into a
    probe file, then again over an existing output, killed at fractions of
    the probe's running time.  Afterwards the output is the old file, or a
    complete new one that answers as the probe does."""
    output, probe = args[-1], "probe.idx"
    started = time.monotonic()
    result = run(args[:-1] + [probe])
    run_time = time.monotonic() - started
    check(result.returncode == 0, "%s failed: %r" % (args, result.stderr))
    new_answer = comparable_answer(probe)
    struck = 0
    for fraction in KILL_FRACTIONS:
        # A killed run cannot remove its temporary files; the next run that
        # writes that output removes them (its update record's too).
        index("small", output)
        check(leftovers(".") == [], "%s: a later run left %s" % (what, leftovers(".")))
        old = read(output)
        process = subprocess.Popen([FYNDO] + args, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(run_time * fraction)
        finished = process.poll() is not None
        process.kill()
        process.wait()
        if finished:
            check(process.returncode == 0, "%s: status %d" % (args, process.returncode))
        else:
            struck += 1
        # Killed before the rename: the old file; after it: the new one.
        if read(output) != old:
            check(comparable_answer(output) == new_answer,
                  "%s killed after %.2fs: the index is neither the old nor the new one" % (args, run_time * fraction))
        else:
            check(not finished, "%s: a finished run left the old index" % args)
            answer(output)  # still readable
    sys.stdout.write("%d of %d kills struck a running %s of %.2fs\n" % (struck, len(KILL_FRACTIONS), what, run_time))
    check(struck > 0, "no kill struck a running %s (%.2fs)" % (what, run_time))


def scenario_threads_refused(args):
    if args.sanitized:
        return SKIPPED
    write_documents("docs", 40, 3000, "t", 4)
    # Every thread's stack would take 256 MB of the 200 MB there are.
    limits = [(resource.RLIMIT_STACK, 256 * 1024 * 1024), (resource.RLIMIT_AS, 200 * 1024 * 1024)]
    update_line = re.compile(rb"^# Update base: [^\n]*$", re.M)

    def masked(name):
        return update_line.sub(b"", DATE_LINE.sub(b"", read(name)))

    for mode in ([], ["-u"]):
        os.makedirs("one", exist_ok=True)
        os.makedirs("four", exist_ok=True)
        for _ in range(2):  # with -u, the second run updates the first's index
            ok = run(mode + ["-j", "1", "-i", "../docs", "-f", "idx", "-v", "1"], cwd="one")
            got = run(mode + ["-j", "4", "-i", "../docs", "-f", "idx", "-v", "1"], cwd="four", limits=limits)
            check(got.returncode == 0 and ok.returncode == 0,
                  "%s: status %d, %r" % (mode, got.returncode, got.stderr))
            check(got.stderr == ok.stderr, "%s: messages %r, not %r" % (mode, got.stderr, ok.stderr))
            check(masked("four/idx") == masked("one/idx"), "%s: the index differs from -j 1's" % mode)
            with open("docs/d0000.txt", "a") as f:
                f.write(" added%d" % len(mode))
        shutil.rmtree("one")
        shutil.rmtree("four")


def scenario_killed_index(_args):
    write_documents("small", 2, 20, "s", 1)
    write_documents("big", 4, 60000, "b", 2)
    killed_run(["-i", "big", "-v", "0", "-f", "idx"], "index run")


def scenario_killed_update(_args):
    write_documents("small", 2, 20, "s", 1)
    write_documents("big", 4, 60000, "b", 2)
    killed_run(["-u", "-i", "big", "-v", "0", "-f", "idx"], "update run")


def scenario_damaged_record(_args):
    """One bit changed anywhere after the record's kind line: -u refuses
    the record (status 255, the index as it was) or reads every file (a
    message, the index a full run writes); never a wrong index in
    silence."""
    write_documents("docs", 30, 400, "r", 5)
    os.makedirs("docs/sub", exist_ok=True)
    write_documents("docs/sub", 20, 200, "q", 6)
    update_line = re.compile(rb"^# Update base: [^\n]*$", re.M)

    def masked(name):
        return update_line.sub(b"", DATE_LINE.sub(b"", read(name)))

    # What reading every file gives: a -u run with no record, its output
    # of the same name.
    os.makedirs("fresh")
    result = run(["-u", "-i", "../docs", "-f", "idx", "-v", "0"], cwd="fresh")
    check(result.returncode == 0, "a -u run with no record failed: %r" % result.stderr)
    full = masked("fresh/idx")
    os.makedirs("base")
    result = run(["-u", "-i", "../docs", "-f", "idx", "-v", "0"], cwd="base")
    check(result.returncode == 0, "the first -u failed: %r" % result.stderr)
    # The files' times well before the record's run, so that they are kept.
    past = time.time() - 3600
    for folder, _, names in os.walk("docs"):
        for name in names:
            os.utime(os.path.join(folder, name), (past, past))
    result = run(["-u", "-i", "../docs", "-f", "idx", "-v", "0"], cwd="base")
    check(result.returncode == 0, "the second -u failed: %r" % result.stderr)
    index_bytes, record = read("base/idx"), read("base/idx.update")
    start = record.index(b"\n") + 1
    rng = random.Random(7)
    outcomes = {"refused": 0, "read again": 0, "kept": 0}
    for trial in range(120):
        at = rng.randrange(start, len(record))
        damaged = bytearray(record)
        damaged[at] ^= 1 << rng.randrange(8)
        with open("base/idx", "wb") as f:
            f.write(index_bytes)
        with open("base/idx.update", "wb") as f:
            f.write(damaged)
        result = run(["-u", "-i", "../docs", "-f", "idx", "-v", "0"], cwd="base")
        where = "a bit of byte %d of %d" % (at, len(record))
        if result.returncode != 0:
            check(result.returncode == 255 and b"damaged" in result.stderr, "%s: %r" % (where, result.stderr))
            check(read("base/idx") == index_bytes, "%s: refused, the index changed" % where)
            outcomes["refused"] += 1
            continue
        check(masked("base/idx") == full, "%s: status 0 and an index a full run does not write (%r)" %
              (where, result.stderr))
        outcomes["read again" if result.stderr else "kept"] += 1
    sys.stdout.write("%s\n" % outcomes)


def scenario_spilled_index(_args):
    """A run whose words go to sorted runs (IndexMemory): the runs'
    temporary beside the index goes when the run cannot write it (a file
    size limit), and when the run is ended by SIGTERM, SIGINT or SIGHUP
    while it is there; the earlier index is untouched."""
    if not os.path.isdir("/proc/self/fd"):
        return SKIPPED
    write_documents("small", 2, 20, "s", 1)
    write_documents("big", 800, 2000, "b", 2)
    with open("memory.conf", "w") as f:
        f.write("IndexMemory 64K\n")
    index("small", "idx")
    before = read("idx")
    spilled = ["-c", "memory.conf", "-i", "big", "-f", "idx", "-v", "0"]
    result = run(spilled, limits=[(resource.RLIMIT_FSIZE, 64 * 1024)])
    check(result.returncode == 255, "a file size limit: status %d" % result.returncode)
    check(b"Couldn't write the temporary file" in result.stderr or b"File too large" in result.stderr,
          "a file size limit: %r" % result.stderr)
    check(read("idx") == before, "a file size limit: the earlier index changed")
    check(leftovers(".") == [], "a file size limit: left %s" % leftovers("."))
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        status = signalled_run(spilled, sig, lambda pid: holds_index_temporary(pid, "idx.runs"))
        sys.stdout.write("%s: status %d\n" % (sig.name, status))
        check(status in (-sig, 128 + sig, 255), "%s: status %d" % (sig.name, status))
        check(leftovers(".") == [], "%s: left %s" % (sig.name, leftovers(".")))
        check(read("idx") == before, "%s: the earlier index changed" % sig.name)
    # And when nothing ends it, the temporary goes with the run.
    result = run(spilled)
    check(result.returncode == 0, "the spilled run failed: %r" % result.stderr)
    check(leftovers(".") == [], "a finished run left %s" % leftovers("."))


def scenario_killed_spilled(_args):
    """The same for a run whose words go to sorted runs (IndexMemory): the
    runs' temporary a killed run leaves goes too."""
    write_documents("small", 2, 20, "s", 1)
    write_documents("big", 300, 2000, "b", 2)
    with open("memory.conf", "w") as f:
        f.write("IndexMemory 64K\n")
    killed_run(["-c", "memory.conf", "-i", "big", "-v", "0", "-f", "idx"], "spilled run")


def scenario_killed_merge(_args):
    write_documents("small", 2, 20, "s", 1)
    write_documents("one", 3, 150000, "o", 2)
    write_documents("two", 3, 150000, "t", 3)
    index("one", "one.idx")
    index("two", "two.idx")
    killed_run(["-M", "one.idx", "two.idx", "out.idx"], "merge")


def scenario_search_during_rewrite(_args):
    write_documents("old", 3, 300, "a", 1)
    write_documents("new", 40, 500, "b", 2)
    index("old", "old.idx")
    index("new", "new.idx")
    answers = {answer("old.idx"): "old", answer("new.idx"): "new"}
    answers = {re.sub(rb"# Saved as: [^\n]*\n", b"", a): kind for a, kind in answers.items()}
    check(len(answers) == 2, "the two indexes answer alike")
    index("old", "idx")

    stop = threading.Event()
    rewrites = [0]

    def rewrite():
        while not stop.is_set():
            for directory in ("new", "old"):
                index(directory, "idx")
                rewrites[0] += 1

    writer = threading.Thread(target=rewrite)
    writer.start()
    seen = {"old": 0, "new": 0}
    deadline = time.monotonic() + 4
    try:
        while time.monotonic() < deadline:
            got = re.sub(rb"# Saved as: [^\n]*\n", b"", answer("idx"))
            kind = answers.get(got)
            check(kind is not None, "a search saw neither index:\n%s" % got.decode("latin-1")[:2000])
            seen[kind] += 1
    finally:
        stop.set()
        writer.join()
    sys.stdout.write("searches: %s, rewrites: %d\n" % (seen, rewrites[0]))
    check(rewrites[0] > 0, "the index was never rewritten")


SPIDER = r"""#!/usr/bin/perl
# Writes garbage result files: binary contents, huge and broken link lines.
my ($prefix, $url) = @ARGV;
srand(length($url));
open(my $r, '>', "$prefix.response"); binmode $r;
print $r ($url =~ /robots\.txt$/ ? "200\ntext/plain\n" : "200\ntext/html\n\x00\xff junk\n");
close $r;
open(my $c, '>', "$prefix.contents"); binmode $c;
if ($url =~ /robots\.txt$/) { print $c "User-agent: *\nDisallow: /x\n" . ("Disallow: /" . ("y" x 5000) . "\n") x 3; }
else { print $c join('', map { chr(int(rand(256))) } 1..50000), "<title>", "t" x 3000, "</title> words here"; }
close $c;
open(my $l, '>', "$prefix.links"); binmode $l;
my $n = int(rand(1000));
print $l "http://127.0.0.1:1/page$n.html\n", "http://127.0.0.1:1/" . ("z" x 100000) . "\n",
  "no scheme at all\n", "\x00\x01\x02\n", "http://127.0.0.1:1/x/blocked\n", "http://other.invalid/\n",
  "http://127.0.0.1:1/no-end-of-line";
close $l;
exit 0;
"""


def scenario_spider_garbage(_args):
    if shutil.which("perl") is None:
        return SKIPPED
    set_up_crawl(SPIDER, "maxdepth 3\n")
    result = run(["-S", "http", "-c", "crawl.conf", "-i", "http://127.0.0.1:1/", "-f", "idx", "-v", "0"])
    check(result.returncode == 0, "crawl: status %d %r" % (result.returncode, result.stderr[-2000:]))
    check(os.listdir("tmp") == [], "crawl left %s in tmpdir" % os.listdir("tmp"))
    got = answer("idx", "words")
    check(b"\n.\n" in got or got.endswith(b".\n"), "the crawled index does not answer: %r" % got[-500:])


BUNDLED_SPIDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "spider", "doverazudev.pl")
GIB = 1 << 30
PAGE_LIMIT = 64 << 20


def serve_big_page(size):
    """Serves on 127.0.0.1 an HTML page of `size` bytes at every path but
    /robots.txt (404), made as it is sent; gives the server."""
    import http.server

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            if self.path == "/robots.txt":
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            block = b"<p>" + b"word " * 13106 + b"</p>\n"  # 65536 bytes
            sent = 0
            try:
                while sent < size:
                    piece = block[:size - sent]
                    self.wfile.write(piece)
                    sent += len(piece)
            except (BrokenPipeError, ConnectionResetError):
                pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    return server, thread


def limited_address_space(megabytes):
    limit = megabytes << 20
    return lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


def scenario_spider_page_limit(args):
    if shutil.which("perl") is None or args.sanitized:
        return SKIPPED
    if subprocess.run(["perl", "-MHTML::Parser", "-MURI", "-e", "1"], stderr=subprocess.DEVNULL).returncode != 0:
        return SKIPPED
    server, thread = serve_big_page(GIB)
    url = "http://127.0.0.1:%d/big.html" % server.server_port
    try:
        # The line protocol.
        request = ("url: %s\nmax-size: %d\n\n" % (url, PAGE_LIMIT)).encode()
        proc = subprocess.run(["perl", BUNDLED_SPIDER, "--lines"], input=request, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, preexec_fn=limited_address_space(512), timeout=120)
        check(proc.returncode == 0, "spider (lines): status %d %r" % (proc.returncode, proc.stderr[-2000:]))
        fields, _, body = proc.stdout.partition(b"\n\n")
        check(b"status: 200\n" in fields + b"\n", "spider (lines): %r" % fields[:500])
        check(b"\ncut: %d\n" % GIB in fields + b"\n", "spider (lines): not cut: %r" % fields[:500])
        check(b"\nlength: %d" % PAGE_LIMIT in fields, "spider (lines): %r" % fields[:500])
        check(len(body) == PAGE_LIMIT, "spider (lines): a body of %d bytes" % len(body))
        # Run once, with the result files.
        proc = subprocess.run(["perl", BUNDLED_SPIDER, "result", url], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, preexec_fn=limited_address_space(512), timeout=120)
        check(proc.returncode == 0, "spider (once): status %d %r" % (proc.returncode, proc.stderr[-2000:]))
        check(read("result.response") == b"200\ntext/html\ncut %d\n" % GIB,
              "spider (once): %r" % read("result.response"))
        check(os.path.getsize("result.contents") == PAGE_LIMIT, "spider (once): contents of %d bytes"
              % os.path.getsize("result.contents"))
        # A crawl of it.
        os.makedirs("tmp")
        with open("crawl.conf", "w") as f:
            f.write("spiderdirectory %s\ntmpdir tmp\ndelay 0\nmaxdepth 1\n" % os.path.dirname(BUNDLED_SPIDER))
        proc = subprocess.run([FYNDO, "-S", "http", "-c", "crawl.conf", "-i", url, "-f", "idx", "-v", "0"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              preexec_fn=limited_address_space(512), timeout=240)
        check(proc.returncode == 0, "crawl: status %d %r" % (proc.returncode, proc.stderr[-2000:]))
        said = b"fyndo: only the first %d bytes of %s (of %d) are indexed (maxpagesize).\n" % (
            PAGE_LIMIT, url.encode(), GIB)
        check(proc.stderr == said, "crawl said %r" % proc.stderr[-2000:])
        got = answer("idx", "word")
        check(b' "big.html" %d\n' % GIB in got, "the crawled index answers %r" % got[-500:])
    finally:
        server.shutdown()
        server.server_close()
        thread.join()


def main():
    global FYNDO
    ap = argparse.ArgumentParser()
    ap.add_argument("--fyndo", required=True)
    ap.add_argument("--sanitized", action="store_true")
    ap.add_argument("scenario")
    args = ap.parse_args()
    FYNDO = os.path.abspath(args.fyndo)
    scenario = globals().get("scenario_" + args.scenario)
    if scenario is None:
        fail("unknown scenario %s" % args.scenario)
    work = tempfile.mkdtemp(prefix="fyndo-fault-")
    os.chdir(work)
    try:
        status = scenario(args)
    finally:
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)
    if status == SKIPPED:
        sys.stdout.write("skipped\n")
        sys.exit(SKIPPED)
    sys.stdout.write("ok\n")


if __name__ == "__main__":
    main()
