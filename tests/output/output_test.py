#!/usr/bin/env python3
"""The output file of rakemo and lusivo through failures, interruptions,
links and concurrent runs.

Every regular output is held: written into a new file beside it that takes
the output's name only when the conversion is complete, or, where a rename
cannot keep what the user has (several names, a file mounted onto its place,
a folder that takes no new file or cannot be taken), copied into it then.
Devices, pipes and sockets are written as the run goes. An output that is
the program's own standard output or error is refused.

    output_test.py --rakemo PATH --lusivo PATH GROUP...

Groups: kept (what survives a completed run), refused (the console's own
files, descriptors running out), signals, concurrent, held (the outputs
copied in at the commit), users (runs as other users: folders they cannot
search, groups), races (another user swapping names or watching the
folder). Exit status 0 when every case passed, 1 when one failed, 77 when
nothing could be run.
"""

import argparse
import os
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # tests/lib

from lib import records, screens, table  # noqa: E402
from lib.compare import expect  # noqa: E402
from lib.tally import SKIPPED, Tally  # noqa: E402
TIMEOUT = 60

# A small image each way, its conversion written out from the formats.
HEX = screens.CRLF.join([b":04C000003140000437", b":00000001FF", b""])
TXT = screens.CRLF.join([b"@C000", b"31 40 00 04", b"q", b""])
OLD = b"the output of an earlier run\r\n"
# A source that fails after its first record: status 1.
BAD_HEX = screens.CRLF.join([b":04C000003140000437", b":02C0z000AABB00", b":00000001FF", b""])
OTHER_USER = 1001  # ids without an account: setpriv takes them as they are
OTHER_GROUP = 1001


def hex_image(value, rounds):
    """An Intel HEX image of 64 KiB from address 0, this many times over, in
    records of 16 bytes of this value; and its conversion."""
    image = records.file_bytes(*(records.record(address, [value] * 16) for address in range(0, 0x10000, 16)))
    line = (" ".join([f"{value:02X}"] * 16) + "\r\n").encode()
    return image * rounds + records.file_bytes(records.END), (b"@0000\r\n" + line * 4096) * rounds + b"q\r\n"


class Context(Tally):
    def __init__(self, options):
        super().__init__()
        self.programs = {"rakemo": os.path.abspath(options.rakemo),
                         "lusivo": os.path.abspath(options.lusivo)}


def run(ctx, program, args, folder, **popen):
    popen.setdefault("stdout", subprocess.PIPE)
    popen.setdefault("stdin", subprocess.DEVNULL)
    done = subprocess.run([ctx.programs[program]] + args, cwd=folder, stderr=subprocess.PIPE,
                          timeout=TIMEOUT, **popen)
    return done


def write(path, data, mode=None):
    with open(path, "wb") as f:
        f.write(data)
    if mode is not None:
        os.chmod(path, mode)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def left_behind(folder, name):
    """New files of an output that did not take its name."""
    return [f for f in os.listdir(folder) if f.startswith("." + name + ".")]


class CannotRun(Exception):
    """A case this machine cannot run; its message says why."""


def run_rows(ctx, rows):
    """Each row is (name, case): case(ctx, folder, problems) lays out a fresh
    folder, runs the programs there and gives what it checks as (what, got,
    want), or raises CannotRun."""
    for name, case in rows:
        with tempfile.TemporaryDirectory(prefix="output-") as folder:
            problems = []
            try:
                checks = case(ctx, folder, problems)
            except CannotRun as why:
                ctx.skip(name, str(why))
                continue
            for what, got, want in checks:
                expect(problems, what, got, want)
            ctx.report(name, problems)


# ---- What a completed run keeps ----

def kept_cases(ctx):
    """Each case lays out a folder, converts HEX into out.txt and checks it."""
    def mode_kept(folder):
        write(os.path.join(folder, "out.txt"), OLD, 0o640)
        yield "out.txt"
        yield ["mode", stat.S_IMODE(os.stat(os.path.join(folder, "out.txt")).st_mode), 0o640]

    def owner_kept(folder):
        path = os.path.join(folder, "out.txt")
        write(path, OLD)
        os.chown(path, 4321, 4322)
        yield "out.txt"
        info = os.stat(path)
        yield ["owner and group", (info.st_uid, info.st_gid), (4321, 4322)]

    def new_output_takes_the_umask(folder):
        yield "out.txt"
        yield ["mode", stat.S_IMODE(os.stat(os.path.join(folder, "out.txt")).st_mode), 0o640]

    def link_stays_a_link(folder):
        write(os.path.join(folder, "target.txt"), OLD)
        os.symlink("target.txt", os.path.join(folder, "out.txt"))
        yield "out.txt"
        yield ["out.txt is a link", os.path.islink(os.path.join(folder, "out.txt")), True]
        yield ["the target", read(os.path.join(folder, "target.txt")), TXT]

    def hard_links_share_it(folder):
        write(os.path.join(folder, "out.txt"), OLD)
        os.link(os.path.join(folder, "out.txt"), os.path.join(folder, "other.txt"))
        yield "out.txt"
        yield ["the other name", read(os.path.join(folder, "other.txt")), TXT]
        yield ["link count", os.stat(os.path.join(folder, "out.txt")).st_nlink, 2]
        yield ["one file", os.path.samefile(os.path.join(folder, "out.txt"), os.path.join(folder, "other.txt")), True]

    def dangling_link_target_created(folder):
        os.symlink("target.txt", os.path.join(folder, "out.txt"))
        yield "out.txt"
        yield ["the target", read(os.path.join(folder, "target.txt")), TXT]

    def output_in_another_folder(folder):
        os.mkdir(os.path.join(folder, "sub"))
        write(os.path.join(folder, "sub", "out.txt"), OLD)
        yield "sub/out.txt"
        yield ["sub holds", sorted(os.listdir(os.path.join(folder, "sub"))), ["out.txt"]]

    def long_name(folder):
        name = "n" * 251 + ".txt"  # the longest a file name can be
        write(os.path.join(folder, name), OLD)
        yield name

    cases = [("an existing output keeps its permission bits", mode_kept, 0o022),
             ("an existing output keeps its owner and group", owner_kept, 0o022),
             ("a new output gets what the umask leaves of 0666", new_output_takes_the_umask, 0o027),
             ("a symbolic link stays a link, its target gets the content", link_stays_a_link, 0o022),
             ("two hard links both show the new content", hard_links_share_it, 0o022),
             ("a dangling symbolic link: its target is created", dangling_link_target_created, 0o022),
             ("an output in another folder is written aside there", output_in_another_folder, 0o022),
             ("an output name of 255 bytes", long_name, 0o022)]
    for name, case, umask in cases:
        with tempfile.TemporaryDirectory(prefix="output-") as folder:
            write(os.path.join(folder, "a.hex"), HEX)
            steps = case(folder)
            output = next(steps)
            done = run(ctx, "rakemo", ["a.hex", output], folder, preexec_fn=lambda u=umask: os.umask(u))
            problems = []
            expect(problems, "exit status", done.returncode, 0)
            expect(problems, "stdout", done.stdout, screens.completed("rakemo", "a.hex", output, 4, 1))
            expect(problems, output, read(os.path.join(folder, output)), TXT)
            for what, got, want in steps:
                expect(problems, what, got, want)
            out_folder, out_name = os.path.split(os.path.join(folder, output))
            expect(problems, "new files left behind", left_behind(out_folder, out_name), [])
            ctx.report(name, problems)


# ---- Refused outputs ----

def refused_cases(ctx):
    """The output is the file standard output goes to: refused (status 2),
    nothing of the image in it."""
    def console_file(folder, output):
        path = os.path.join(folder, "console.txt")
        with open(path, "wb") as console:
            done = run(ctx, "rakemo", ["a.hex", output], folder, stdout=console)
        return done, read(path)

    def console_pipe(folder, output):
        # standard output is a FIFO that the test drains; by its name or as /dev/stdout
        path = os.path.join(folder, "console.fifo")
        os.mkfifo(path)
        received = []
        reader = threading.Thread(target=lambda: received.append(read(path)))
        reader.start()
        with open(path, "wb") as console:
            done = run(ctx, "rakemo", ["a.hex", output], folder, stdout=console)
        reader.join(TIMEOUT)
        return done, received[0] if received else b""

    def anonymous_pipe(folder, output):
        done = run(ctx, "rakemo", ["a.hex", output], folder)
        return done, done.stdout

    cases = [("output is the file standard output goes to, by its name", console_file, "console.txt"),
             ("output is the file standard output goes to, as /dev/stdout", console_file, "/dev/stdout"),
             ("output is the FIFO standard output goes to, by its name", console_pipe, "console.fifo"),
             ("output is the pipe standard output goes to, as /dev/stdout", anonymous_pipe, "/dev/stdout"),
             ("output is the pipe standard error goes to, as /dev/stderr", anonymous_pipe, "/dev/stderr")]
    for name, case, output in cases:
        with tempfile.TemporaryDirectory(prefix="output-") as folder:
            write(os.path.join(folder, "a.hex"), HEX)
            done, console = case(folder, output)
            problems = []
            expect(problems, "exit status", done.returncode, 2)
            expect(problems, "console", console, screens.output_failed("rakemo", "a.hex", output))
            if b"@C000" in console or b"@C000" in done.stderr:
                problems.append("image data reached the console")
            expect(problems, "folder", sorted(os.listdir(folder)),
                   sorted(["a.hex"] + [f for f in ("console.txt", "console.fifo") if f in os.listdir(folder)]))
            ctx.report(name, problems)

    # Devices stay allowed.
    with tempfile.TemporaryDirectory(prefix="output-") as folder:
        write(os.path.join(folder, "a.hex"), HEX)
        done = run(ctx, "lusivo", ["a.hex", "/dev/null"], folder)
        problems = []
        expect(problems, "exit status", done.returncode, 1)  # an Intel HEX source is no TI-TXT
        write(os.path.join(folder, "a.txt"), TXT)
        done = run(ctx, "lusivo", ["a.txt", "/dev/null"], folder)
        expect(problems, "exit status", done.returncode, 0)
        expect(problems, "stdout", done.stdout, screens.completed("lusivo", "a.txt", "/dev/null", 4, 1))
        ctx.report("/dev/null as the output is written", problems)

    # No descriptor left for the output, standard input closed: the step
    # fails and leaves no file.
    for program, source in (("rakemo", HEX), ("lusivo", TXT)):
        with tempfile.TemporaryDirectory(prefix="output-") as folder:
            write(os.path.join(folder, "a.src"), source)

            def few_descriptors():
                import resource
                resource.setrlimit(resource.RLIMIT_NOFILE, (4, 4))
                os.close(0)
            done = run(ctx, program, ["a.src", "new.out"], folder, stdin=None, preexec_fn=few_descriptors)
            problems = []
            expect(problems, "exit status", done.returncode, 2)
            expect(problems, "stdout", done.stdout, screens.output_failed(program, "a.src", "new.out"))
            expect(problems, "folder", sorted(os.listdir(folder)), ["a.src"])
            ctx.report(f"{program}: four descriptors, standard input closed: no file left", problems)


# ---- Interruptions ----

def new_file_appears(folder, name, process):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline and process.poll() is None:
        if left_behind(folder, name):
            return True
        time.sleep(0.01)
    return False


# Every signal whose default ends a process, but for the crashes and PIPE
# and XFSZ (write failures, status 1).
ENDING_SIGNALS = [signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGALRM, signal.SIGUSR1,
                  signal.SIGUSR2, signal.SIGPROF, signal.SIGVTALRM, signal.SIGXCPU, signal.SIGIO, signal.SIGPWR,
                  signal.SIGSTKFLT, signal.SIGRTMIN, signal.SIGRTMIN + 1, signal.SIGRTMAX - 1, signal.SIGRTMAX]


def signal_name(sig):
    try:
        return signal.Signals(sig).name
    except ValueError:
        return f"SIGRTMIN+{sig - signal.SIGRTMIN}"


def start_held(ctx, program, folder, output="out", source="a.src"):
    """Starts a run whose source is a FIFO in folder; gives the process and
    the open feed once the first line was sent. Signals default in the
    child, whatever the test's own are, and no core file is written."""
    def defaults():
        for sig in ENDING_SIGNALS:
            signal.signal(sig, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    fifo = os.path.join(folder, source)
    os.mkfifo(fifo)
    process = subprocess.Popen([ctx.programs[program], source, output], cwd=folder, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, restore_signals=True, preexec_fn=defaults)
    feed = open(fifo, "wb")
    feed.write(b":04C000003140000437\r\n" if program == "rakemo" else b"@C000\r\n31 40 00 04\r\n")
    feed.flush()
    return process, feed


def end_of(process, problems):
    try:
        process.wait(TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        problems.append("the run did not end")
    return process.returncode


def signal_cases(ctx):
    """The source is a FIFO that the test holds open, so the run waits in
    the middle of its conversion; the signal comes once the held file
    exists. Every ending signal removes it and then ends the run by itself."""
    for program, existing in (("rakemo", OLD), ("lusivo", OLD), ("rakemo", None)):
        what = "an existing output stays" if existing else "no output is created"
        failed = []
        for sig in ENDING_SIGNALS:
            with tempfile.TemporaryDirectory(prefix="output-") as folder:
                if existing:
                    write(os.path.join(folder, "out"), existing)
                process, feed = start_held(ctx, program, folder)
                problems = []
                with feed:
                    if not new_file_appears(folder, "out", process):
                        problems.append("no held file appeared")
                    process.send_signal(sig)
                    expect(problems, "ended by", end_of(process, problems), -sig)
                process.communicate()
                expect(problems, "folder", sorted(os.listdir(folder)), ["a.src"] + (["out"] if existing else []))
                if existing:
                    expect(problems, "the output", read(os.path.join(folder, "out")), existing)
                if problems:
                    failed.append(f"{signal_name(sig)}: " + "; ".join(problems))
        ctx.report(f"{program}: each of {len(ENDING_SIGNALS)} ending signals during a conversion: {what}", failed)

    # Two signals at once (Ctrl-C twice, or timeout signalling the process
    # and its group): the second waits until the held file is removed.
    for pair in ((signal.SIGINT, signal.SIGINT), (signal.SIGINT, signal.SIGTERM), (signal.SIGTERM, signal.SIGHUP)):
        failed = []
        for attempt in range(15):
            with tempfile.TemporaryDirectory(prefix="output-") as folder:
                write(os.path.join(folder, "out"), OLD)
                process, feed = start_held(ctx, "rakemo", folder)
                problems = []
                with feed:
                    if not new_file_appears(folder, "out", process):
                        problems.append("no held file appeared")
                    for sig in pair:
                        os.kill(process.pid, sig)
                    status = end_of(process, problems)
                process.communicate()
                if status not in (-pair[0], -pair[1]):
                    problems.append(f"ended with {status}")
                expect(problems, "folder", sorted(os.listdir(folder)), ["a.src", "out"])
                expect(problems, "the output", read(os.path.join(folder, "out")), OLD)
                if problems:
                    failed.append(f"attempt {attempt}: " + "; ".join(problems))
        names = " and ".join(signal_name(sig) for sig in pair)
        ctx.report(f"rakemo: {names} at once, 15 times: the held file never stays", failed)

    # The output's folder renamed while the run waits: the held file is
    # removed from the folder under its new name, or put in place there.
    for source_rest, status, content in ((b":02C0z000AABB00\r\n", 1, OLD), (b":00000001FF\r\n", 0, TXT)):
        with tempfile.TemporaryDirectory(prefix="output-") as folder:
            os.mkdir(os.path.join(folder, "d"))
            write(os.path.join(folder, "d", "out"), OLD)
            process, feed = start_held(ctx, "rakemo", folder, output="d/out")
            problems = []
            with feed:
                if not new_file_appears(os.path.join(folder, "d"), "out", process):
                    problems.append("no held file appeared")
                os.rename(os.path.join(folder, "d"), os.path.join(folder, "e"))
                feed.write(source_rest)
            expect(problems, "exit status", end_of(process, problems), status)
            process.communicate()
            expect(problems, "the renamed folder holds", os.listdir(os.path.join(folder, "e")), ["out"])
            expect(problems, "its output", read(os.path.join(folder, "e", "out")), content)
            ctx.report(f"the output's folder renamed during a run that ends with status {status}", problems)

    # A signal ignored at start (nohup) stays ignored: the run completes.
    with tempfile.TemporaryDirectory(prefix="output-") as folder:
        fifo = os.path.join(folder, "a.hex")
        os.mkfifo(fifo)
        process = subprocess.Popen([ctx.programs["rakemo"], "a.hex", "out.txt"], cwd=folder,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        problems = []
        with open(fifo, "wb") as feed:
            feed.write(HEX[:21])
            feed.flush()
            if not new_file_appears(folder, "out.txt", process):
                problems.append("no new file appeared")
            process.send_signal(signal.SIGHUP)
            time.sleep(0.2)
            feed.write(HEX[21:])
        process.wait(TIMEOUT)
        expect(problems, "exit status", process.returncode, 0)
        expect(problems, "out.txt", read(os.path.join(folder, "out.txt")), TXT)
        expect(problems, "folder", sorted(os.listdir(folder)), ["a.hex", "out.txt"])
        ctx.report("rakemo: SIGHUP ignored at start stays ignored", problems)


# ---- Concurrent runs ----

def concurrent_cases(ctx):
    """Eight runs convert eight sources into one name at once. A run renames
    only over what its output step found: the first to complete puts its
    result in place, a later one finds the name changed and fails with
    status 1 ("E/A-Fehler 183") and leaves no trace. The output is the
    result of a run that completed."""
    with tempfile.TemporaryDirectory(prefix="output-") as folder:
        results = []
        for n in range(8):  # 0.9 to 4.6 MB each, so the runs overlap
            source, result = hex_image(0x11 * (n + 1), 5 + 3 * n)
            write(os.path.join(folder, f"s{n}.hex"), source)
            results.append(result)
        processes = [subprocess.Popen([ctx.programs["rakemo"], f"s{n}.hex", "same.txt"], cwd=folder,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE) for n in range(8)]
        outcomes = [p.communicate(timeout=TIMEOUT)[0] for p in processes]
        statuses = [p.returncode for p in processes]
        problems = []
        if set(statuses) - {0, 1} or 0 not in statuses:
            problems.append(f"exit statuses {statuses}: each 0 or 1, at least one 0")
        for n, (status, stdout) in enumerate(zip(statuses, outcomes)):
            if status == 1 and b"E/A-Fehler 183" not in stdout:
                problems.append(f"run {n} failed without E/A-Fehler 183: {stdout[-120:]!r}")
        if read(os.path.join(folder, "same.txt")) not in [r for r, st in zip(results, statuses) if st == 0]:
            problems.append("same.txt is not the result of a run that completed")
        expect(problems, "new files left behind", left_behind(folder, "same.txt"), [])
        ctx.report("eight runs at once into one name", problems)


# ---- Held and copied in at the commit ----

def convert_twice(ctx, folder, output, problems, run_in=None, look=None):
    """A failed run (status 1), then a completed one, into the same output;
    run_in(args) runs rakemo with these arguments. Gives what the output (or
    the file look) held after each run."""
    write(os.path.join(folder, "bad.hex"), BAD_HEX)
    write(os.path.join(folder, "a.hex"), HEX)
    run_in = run_in or (lambda args: run(ctx, "rakemo", args, folder))
    contents = []
    for source, status in (("bad.hex", 1), ("a.hex", 0)):
        done = run_in([source, output])
        expect(problems, f"{source}: exit status", done.returncode, status)
        path = os.path.join(folder, look or output)
        contents.append(read(path) if os.path.exists(path) else None)
    return contents


def hard_links(ctx, folder, problems):
    """A failed run leaves both names as they were, a completed one gives
    both the new content; they stay one file."""
    write(os.path.join(folder, "out.txt"), OLD)
    os.link(os.path.join(folder, "out.txt"), os.path.join(folder, "other.txt"))
    inode = os.stat(os.path.join(folder, "out.txt")).st_ino
    contents = convert_twice(ctx, folder, "out.txt", problems)
    return [("after the failed run, out.txt", contents[0], OLD),
            ("after the completed run, out.txt", contents[1], TXT),
            ("other.txt", read(os.path.join(folder, "other.txt")), TXT),
            ("the inode", os.stat(os.path.join(folder, "out.txt")).st_ino, inode),
            ("new files left behind", left_behind(folder, "out.txt"), [])]


def bind_mounted(ctx, folder, problems):
    """A file bound onto its place takes no rename: it is copied into."""
    write(os.path.join(folder, "bound.txt"), OLD)
    write(os.path.join(folder, "out.txt"), b"")

    def bound(args):
        script = f'mount --bind bound.txt out.txt && exec {ctx.programs["rakemo"]} "$@"'
        return subprocess.run(["unshare", "-m", "sh", "-c", script, "sh"] + args, cwd=folder,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
    probe = bound(["-h"])
    if probe.returncode != 0:
        raise CannotRun(f"cannot bind-mount here: {probe.stderr.decode(errors='replace').strip()}")
    contents = convert_twice(ctx, folder, "out.txt", problems, bound, look="bound.txt")
    return [("after the failed run, the bound file", contents[0], OLD),
            ("after the completed run, the bound file", contents[1], TXT),
            ("new files left behind", left_behind(folder, "out.txt") + left_behind(folder, "bound.txt"), [])]


def locked_folder(ctx, folder, problems):
    """A folder that takes no new file (immutable: the one refusal that
    binds root too): the output is held in $TMPDIR and copied in."""
    locked = os.path.join(folder, "locked")
    temporary = os.path.join(folder, "tmp")
    os.mkdir(locked)
    os.mkdir(temporary)
    write(os.path.join(locked, "out.txt"), OLD)
    if subprocess.run(["chattr", "+i", locked], stderr=subprocess.DEVNULL).returncode != 0:
        raise CannotRun("chattr +i is not available here")
    try:
        env = dict(os.environ, TMPDIR=temporary)
        in_tmp = lambda args: run(ctx, "rakemo", args, folder, env=env)  # noqa: E731
        contents = convert_twice(ctx, folder, "locked/out.txt", problems, in_tmp)
        done = in_tmp(["a.hex", "locked/new.txt"])
        return [("after the failed run", contents[0], OLD),
                ("after the completed run", contents[1], TXT),
                ("a new output there: exit status", done.returncode, 2),
                ("locked holds", sorted(os.listdir(locked)), ["out.txt"]),
                ("$TMPDIR holds", os.listdir(temporary), [])]
    finally:
        subprocess.run(["chattr", "-i", locked])


def full_disk(ctx, folder, problems):
    """The copy at the commit fails on a full disk: status 1, E/A-Fehler 112,
    no held file left. This is the one case that can leave an output
    part-written. A 64 KiB file system, locked, so the output is held in
    $TMPDIR and copied in."""
    source, _ = hex_image(0x22, 2)  # 400 KB of TI-TXT
    write(os.path.join(folder, "a.hex"), source)
    os.mkdir(os.path.join(folder, "small"))
    os.mkdir(os.path.join(folder, "tmp"))
    script = ("mount -t tmpfs -o size=64k tmpfs small && printf old > small/out.txt && chattr +i small "
              "|| exit 99; \"$0\" a.hex small/out.txt; status=$?; chattr -i small; ls -A small; exit $status")
    done = subprocess.run(["unshare", "-m", "sh", "-c", script, ctx.programs["rakemo"]], cwd=folder,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT,
                          env=dict(os.environ, TMPDIR=os.path.join(folder, "tmp")))
    if done.returncode == 99 or b"unshare" in done.stderr:
        raise CannotRun("cannot mount a small locked tmpfs here")
    if b"E/A-Fehler 112" not in done.stdout:
        problems.append(f"no E/A-Fehler 112: {done.stdout[-120:]!r}")
    return [("exit status", done.returncode, 1),
            ("small holds", done.stdout.splitlines()[-1:], [b"out.txt"]),
            ("$TMPDIR holds", os.listdir(os.path.join(folder, "tmp")), [])]


def dangling_link(ctx, folder, problems):
    """A dangling symbolic link: its target is created, and removed again
    when the run fails."""
    os.mkdir(os.path.join(folder, "sub"))
    os.symlink("sub/target.txt", os.path.join(folder, "out.txt"))
    contents = convert_twice(ctx, folder, "out.txt", problems)
    return [("after the failed run, the target", contents[0], None),
            ("after the completed run, the target", contents[1], TXT),
            ("out.txt is a link", os.path.islink(os.path.join(folder, "out.txt")), True),
            ("sub holds", os.listdir(os.path.join(folder, "sub")), ["target.txt"])]


HELD_ROWS = [
    ("hard links: a failed run changes neither name, a completed one both", hard_links),
    ("a bind-mounted output: copied in on completion, unchanged by a failure", bind_mounted),
    ("a folder that takes no new file: held in $TMPDIR, copied in", locked_folder),
    ("a copy at the commit that fails on a full disk: status 1, no held file left", full_disk),
    ("a dangling link: the target a failed run created is removed", dangling_link),
]


def held_cases(ctx):
    """Outputs that are not simply renamed over: a failed run, then a
    completed one."""
    run_rows(ctx, HELD_ROWS)


# ---- Runs as another user ----

def as_user(uid, gid, groups=()):
    """The command prefix that runs a program as uid and gid with these
    supplementary groups."""
    group_option = ["--groups", ",".join(map(str, groups))] if groups else ["--clear-groups"]
    return ["setpriv", f"--reuid={uid}", f"--regid={gid}"] + group_option + ["--"]


def user_cases(ctx):
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        ctx.skip("runs as another user", "needs root and setpriv")
        return
    with tempfile.TemporaryDirectory(prefix="output-") as top:
        # The programs where every user may run them.
        programs = os.path.join(top, "bin")
        os.mkdir(programs)
        for name, path in ctx.programs.items():
            shutil.copy(path, os.path.join(programs, name))
        os.chmod(top, 0o755)

        def user_run(folder, env=None, groups=()):
            return lambda args: subprocess.run(
                as_user(OTHER_USER, OTHER_GROUP, groups) + [os.path.join(programs, "rakemo")] + args,
                cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT, env=env)

        # A tree the user may not search from its root (0700, as under
        # runuser or sudo -u): the real folder cannot be taken, so the output
        # is held in $TMPDIR and copied in; a new name is made beside.
        temporary = os.path.join(top, "tmp")
        os.mkdir(temporary)
        os.chmod(temporary, 0o1777)
        env = dict(os.environ, TMPDIR=temporary)
        for what, depth in (("a 0700 tree", 1), ("a path longer than PATH_MAX", 40)):
            # Built and read through folder descriptors: the path is too long
            # for a name.
            tree = tempfile.mkdtemp(prefix="tree-", dir=top)
            os.chmod(tree, 0o700)
            fd = os.open(tree, os.O_RDONLY | os.O_DIRECTORY)
            for n in range(depth):
                name = f"{n:03d}" + "d" * 120
                os.mkdir(name, dir_fd=fd)
                os.chown(name, OTHER_USER, OTHER_GROUP, dir_fd=fd)
                inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
                os.close(fd)
                fd = inner
            folder = f"/proc/self/fd/{fd}"  # for this process only
            for name, data in (("a.hex", HEX), ("bad.hex", BAD_HEX), ("out.txt", OLD)):
                write(os.path.join(folder, name), data)
                os.chown(os.path.join(folder, name), OTHER_USER, OTHER_GROUP)
            os.chmod(os.path.join(folder, "out.txt"), 0o640)
            inode = os.stat(os.path.join(folder, "out.txt")).st_ino
            problems = []

            def user_run_in(args, fd=fd):
                return subprocess.run(
                    as_user(OTHER_USER, OTHER_GROUP) + [os.path.join(programs, "rakemo")] + args,
                    preexec_fn=lambda: os.fchdir(fd), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    timeout=TIMEOUT, env=env)
            for source, status, content in (("bad.hex", 1, OLD), ("a.hex", 0, TXT)):
                done = user_run_in([source, "out.txt"])
                expect(problems, f"{source}: exit status", done.returncode, status)
                expect(problems, f"{source}: out.txt", read(os.path.join(folder, "out.txt")), content)
            info = os.stat(os.path.join(folder, "out.txt"))
            expect(problems, "inode, owner and mode", (info.st_ino, info.st_uid, stat.S_IMODE(info.st_mode)),
                   (inode, OTHER_USER, 0o640))
            done = user_run_in(["a.hex", "new.txt"])
            expect(problems, "a new name: exit status", done.returncode, 0)
            expect(problems, "new.txt", read(os.path.join(folder, "new.txt")) if done.returncode == 0 else None, TXT)
            expect(problems, "the folder holds", sorted(os.listdir(folder)), ["a.hex", "bad.hex", "new.txt", "out.txt"])
            expect(problems, "$TMPDIR holds", os.listdir(temporary), [])
            os.close(fd)
            ctx.report(f"another user in {what}: held, never written in place", problems)

        # The owner and the group are kept each on its own: a member of the
        # output's group keeps the group where the owner cannot be kept.
        folder = os.path.join(top, "shared")
        os.mkdir(folder)
        os.chmod(folder, 0o777)
        write(os.path.join(folder, "a.hex"), HEX)
        os.chmod(os.path.join(folder, "a.hex"), 0o644)
        write(os.path.join(folder, "out.txt"), OLD)
        os.chown(os.path.join(folder, "out.txt"), 1000, 2000)
        os.chmod(os.path.join(folder, "out.txt"), 0o664)
        done = user_run(folder, groups=(2000,))(["a.hex", "out.txt"])
        problems = []
        expect(problems, "exit status", done.returncode, 0)
        expect(problems, "out.txt", read(os.path.join(folder, "out.txt")), TXT)
        info = os.stat(os.path.join(folder, "out.txt"))
        expect(problems, "owner, group and mode", (info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)),
               (OTHER_USER, 2000, 0o664))
        ctx.report("a member of the output's group keeps the group, not the owner", problems)


# ---- Races with another user ----

# The helpers run as the other user, by a Python it may run.
HELPER_PYTHON = shutil.which("python3", path="/usr/local/bin:/usr/bin:/bin")

SWAPPER = """
import ctypes, sys
libc = ctypes.CDLL(None, use_errno=True)
a, b = sys.argv[1].encode(), sys.argv[2].encode()
print("ready", flush=True)
while True:
    libc.renameat2(-100, a, -100, b, 2)  # AT_FDCWD, RENAME_EXCHANGE: the two names trade places
"""

WATCHER = """
import ctypes, os, signal, struct, sys
libc = ctypes.CDLL(None, use_errno=True)
folder, prefix = sys.argv[1], sys.argv[2].encode()
fd = libc.inotify_init()
libc.inotify_add_watch(fd, folder.encode(), 0x100)  # IN_CREATE
seen = opened = 0
signal.signal(signal.SIGTERM, lambda *_: (print(seen, opened, flush=True), os._exit(0)))
print("ready", flush=True)
while True:
    data = os.read(fd, 65536)
    at = 0
    while at < len(data):
        _, _, _, size = struct.unpack_from("iIII", data, at)
        name = data[at + 16:at + 16 + size].rstrip(b"\\0")
        at += 16 + size
        if name.startswith(prefix):
            seen += 1
            try:
                os.close(os.open(os.path.join(folder.encode(), name), os.O_RDONLY))
                opened += 1
            except OSError:
                pass
"""


def race_cases(ctx):
    if os.geteuid() != 0 or shutil.which("setpriv") is None or HELPER_PYTHON is None:
        ctx.skip("races with another user", "needs root, setpriv and a python3 in /usr/bin")
        return
    with tempfile.TemporaryDirectory(prefix="output-") as top:
        os.chmod(top, 0o755)
        user = as_user(OTHER_USER, OTHER_GROUP)

        # In a sticky, world-writable folder another user swaps its
        # output with its link to the run's source, and with its link to a
        # file only root may read, as fast as it can. The run follows links
        # only through the system (so its protections hold) and renames only
        # over the file its output step checked.
        sticky = os.path.join(top, "sticky")
        os.mkdir(sticky)
        os.chmod(sticky, 0o1777)
        write(os.path.join(sticky, "a.hex"), HEX)
        secret = os.path.join(top, "secret")
        write(secret, OLD, 0o600)
        protected = read("/proc/sys/fs/protected_symlinks").strip() == b"1"
        targets = [("the run's source", "a.hex")] + ([("a root-only file", secret)] if protected else [])
        if not protected:
            ctx.skip("a swapped link to a root-only file",
                     "fs.protected_symlinks is off: the system itself lets root follow another user's link")
        def lay_out(target):
            """The other user's output and its link, laid out afresh: a run
            that completes renames over whichever of them is its output then."""
            for name in ("out.txt", "lnk"):
                path = os.path.join(sticky, name)
                if os.path.lexists(path):
                    os.unlink(path)
            write(os.path.join(sticky, "out.txt"), OLD, 0o666)
            os.chown(os.path.join(sticky, "out.txt"), OTHER_USER, OTHER_GROUP)
            os.symlink(target, os.path.join(sticky, "lnk"))
            os.lchown(os.path.join(sticky, "lnk"), OTHER_USER, OTHER_GROUP)

        for what, target in targets:
            lay_out(target)
            swapper = subprocess.Popen(user + [HELPER_PYTHON, "-c", SWAPPER, "out.txt", "lnk"], cwd=sticky,
                                       stdout=subprocess.PIPE, text=True)
            if swapper.stdout.readline().strip() != "ready":
                swapper.wait()
                ctx.report(f"names swapped by another user: {what} is never replaced",
                           ["the other user's swapper did not start"])
                continue
            statuses = {}
            deadline = time.monotonic() + 5
            try:
                for _ in range(300):
                    if time.monotonic() > deadline:
                        break
                    lay_out(target)
                    status = run(ctx, "rakemo", ["a.hex", "out.txt"], sticky).returncode
                    statuses[status] = statuses.get(status, 0) + 1
            finally:
                swapper.kill()
                swapper.wait()
            problems = []
            if set(statuses) - {0, 1, 2}:
                problems.append(f"exit statuses {statuses}")
            expect(problems, "a.hex", read(os.path.join(sticky, "a.hex")), HEX)
            expect(problems, "a.hex is the same regular file", os.path.islink(os.path.join(sticky, "a.hex")), False)
            expect(problems, "the root-only file", read(secret), OLD)
            expect(problems, "new files left behind", left_behind(sticky, "out.txt") + left_behind(sticky, "lnk"), [])
            ctx.report(f"names swapped by another user: {what} is never replaced", problems)

        # Another user watches the folder and opens each new file the
        # moment it appears: the held file of a 0600 output is its owner's
        # from its creation on.
        folder = os.path.join(top, "watched")
        os.mkdir(folder)
        os.chmod(folder, 0o755)
        write(os.path.join(folder, "a.hex"), HEX)
        write(os.path.join(folder, "out.txt"), OLD, 0o600)
        watcher = subprocess.Popen(user + [HELPER_PYTHON, "-c", WATCHER, folder, ".out.txt."],
                                   stdout=subprocess.PIPE, text=True)
        problems = []
        try:
            if watcher.stdout.readline().strip() != "ready":
                problems.append("the other user's watcher did not start")
            deadline = time.monotonic() + 5
            for _ in range(300):
                if time.monotonic() > deadline:
                    break
                done = run(ctx, "rakemo", ["a.hex", "out.txt"], folder, preexec_fn=lambda: os.umask(0o022))
                if done.returncode != 0:
                    problems.append(f"a run ended with status {done.returncode}")
                    break
        finally:
            time.sleep(0.2)
            watcher.terminate()
            counts = watcher.communicate(timeout=TIMEOUT)[0].split()
        seen, opened = (int(counts[0]), int(counts[1])) if len(counts) == 2 else (0, -1)
        if seen == 0:
            problems.append("the watcher saw no new file")
        expect(problems, f"new files the other user opened (of {seen})", opened, 0)
        expect(problems, "mode", stat.S_IMODE(os.stat(os.path.join(folder, "out.txt")).st_mode), 0o600)
        ctx.report("another user never opens the held file of a 0600 output", problems)


GROUPS = {
    "kept": kept_cases,
    "refused": refused_cases,
    "signals": signal_cases,
    "concurrent": concurrent_cases,
    "held": held_cases,
    "users": user_cases,
    "races": race_cases,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rakemo", required=True)
    parser.add_argument("--lusivo", required=True)
    parser.add_argument("group", nargs="+", choices=sorted(GROUPS))
    options = parser.parse_args()
    if sys.platform == "win32":
        print("these cases need a POSIX system")
        return SKIPPED
    return table.run_groups(Context(options), options.group, GROUPS)


if __name__ == "__main__":
    sys.exit(main())
