#!/usr/bin/env python3
"""End-to-end driver for rakemo and lusivo.

Runs the real executables in a fresh folder per case and compares stdout
bytes, exit status and the bytes of every file in the folder afterwards.
The cases are tables in cases.py; the image checks against srecord and the
round trip are in images.py.

    e2e.py --rakemo PATH --lusivo PATH [--runner "wine64"] [--platform windows]
           [--corpus DIR] [--peer DIR] [--field DIR] GROUP...

Groups: rakemo, lusivo, failures, terminal, corpus, srec, roundtrip. Exit status 0
when every case passed, 1 when one failed, 77 when nothing could be run
(a tool or the corpus is missing). The corpus group also takes the images
of other projects in --peer and the files met in use in --field (by
default the folder field beside the corpus).
"""

import argparse
import dataclasses
import os
import select
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(HERE, ".."))  # tests/lib

from lib import screens, table, wine  # noqa: E402
from lib.table import ABSENT, Folder  # noqa: E402,F401  the case tables take them from here
from lib.compare import describe  # noqa: E402
from lib.screens import mask_fatal_address  # noqa: E402
from lib.tally import Tally  # noqa: E402

TIMEOUT = 60  # seconds for one run; a hang fails the case
PAUSE_TIMEOUT = 10  # seconds for the first help page to show on a terminal


# ---- What a case lays out before the run ----

@dataclasses.dataclass(frozen=True)
class Symlink:
    target: str


@dataclasses.dataclass(frozen=True)
class HardLink:
    target: str


@dataclasses.dataclass(frozen=True)
class FifoIn:
    """A FIFO that a helper thread feeds with these bytes, then closes."""
    data: bytes


@dataclasses.dataclass(frozen=True)
class FifoOut:
    """A FIFO that a helper thread drains; its bytes are the file's output."""


# ---- A case: its files are bytes, a Folder, a link or a FIFO; an output
# may be ABSENT ----

@dataclasses.dataclass
class Case(table.Case):
    args: list
    stdout: bytes
    status: int
    stdin: bytes = b""
    posix_only: bool = False  # symbolic links, /dev/full, FIFOs
    terminal: bool = False    # stdout is a terminal (posix only)
    error_terminal: bool = False  # stderr is a terminal (posix only)
    pause: bytes = None       # stdout up to rakemo's help pause: wait there, then send stdin (posix only)
    stderr: bytes = None      # None: empty after status 0, else one line naming the program
    closed: tuple = ()        # standard streams (0, 1) closed when the program starts
    env: dict = None          # variables for the run, in place of the caller's locale


class Context(Tally):
    def __init__(self, options):
        super().__init__()
        self.programs = {"rakemo": os.path.abspath(options.rakemo),
                         "lusivo": os.path.abspath(options.lusivo)}
        self.runner = shlex.split(options.runner) if options.runner else []
        self.windows = options.platform == "windows"
        self.corpus = options.corpus
        self.peer = options.peer
        self.field = options.field or os.path.join(os.path.dirname(os.path.abspath(options.corpus)), "field")

    def module(self, program):
        return program + ".exe" if self.windows else program

    def fatal(self, program, kind, message):
        return screens.fatal_report(self.module(program), kind, message)

    def command(self, program, args):
        return self.runner + [self.programs[program]] + list(args)

# ---- Running a program ----

def environment(case):
    """The caller's environment with the case's variables in place of the
    caller's locale, or None (inherited) when the case names none."""
    if case.env is None:
        return None
    env = {name: value for name, value in os.environ.items()
           if name not in ("LANG", "LANGUAGE") and not name.startswith("LC_")}
    env.update(case.env)
    return env


def run(ctx, program, args, cwd, stdin=b"", closed=(), env=None):
    """Runs a program to its end; gives (stdout, stderr, status)."""
    def close_streams():
        for stream in closed:
            os.close(stream)
    def once():
        return subprocess.run(ctx.command(program, args), cwd=cwd, input=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT, env=env,
                              preexec_fn=close_streams if closed else None)
    done = wine.run_started(once, program) if ctx.windows else once()
    return mask_fatal_address(done.stdout), done.stderr, done.returncode


def run_on_terminal(ctx, case, cwd):
    """Runs a program with stdout, stderr or both on a terminal (a character
    device, so each line is passed on at its end), the others on pipes, and
    standard input a pipe; gives (stdout, stderr, status, waiting). With a
    pause, standard input is held open until the first page was shown: the
    program must wait there until a line arrives, and waiting tells whether
    it did."""
    import pty
    import tty

    def stream(on_terminal):
        """(the program's end, our end) of a terminal or a pipe."""
        if on_terminal:
            master, slave = pty.openpty()
            tty.setraw(slave)  # no CR LF translation on the terminal
            return slave, master
        reader, writer = os.pipe()
        return writer, reader

    out_theirs, out_ours = stream(case.terminal)
    err_theirs, err_ours = stream(case.error_terminal)
    process = subprocess.Popen(ctx.command(case.program, case.args), cwd=cwd,
                               stdin=subprocess.PIPE, stdout=out_theirs, stderr=err_theirs,
                               env=environment(case))
    os.close(out_theirs)
    os.close(err_theirs)
    shown = {out_ours: b"", err_ours: b""}
    open_ends = [out_ours, err_ours]

    def read(seconds):
        """Reads what comes within that time into shown; False when nothing
        came or the program has ended."""
        if not open_ends:
            return False
        ready, _, _ = select.select(open_ends, [], [], seconds)
        for end in ready:
            try:
                chunk = os.read(end, 4096)
            except OSError:  # the terminal is gone once the program ended
                chunk = b""
            if chunk:
                shown[end] += chunk
            else:
                open_ends.remove(end)
        return bool(ready)

    waiting = True
    try:
        deadline = time.monotonic() + PAUSE_TIMEOUT
        while case.pause is not None and not shown[out_ours].endswith(case.pause) \
                and time.monotonic() < deadline:
            if not read(deadline - time.monotonic()):
                break
        if case.pause is not None:
            before = shown[out_ours]
            read(0.5)
            waiting = before == case.pause == shown[out_ours] and process.poll() is None
        try:
            process.stdin.write(case.stdin)
            process.stdin.close()
        except BrokenPipeError:  # the program did not wait
            pass
        deadline = time.monotonic() + TIMEOUT
        while open_ends and time.monotonic() < deadline:
            read(deadline - time.monotonic())
        status = process.wait(timeout=TIMEOUT)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        os.close(out_ours)
        os.close(err_ours)
    return mask_fatal_address(shown[out_ours]), shown[err_ours], status, waiting


# ---- Laying out and checking the folder of a case ----

def lay_out(folder, files):
    threads = []
    for name, content in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(content, Folder):
            os.makedirs(path, exist_ok=True)
        elif isinstance(content, bytes):
            with open(path, "wb") as f:
                f.write(content)
    for name, content in files.items():
        path = os.path.join(folder, name)
        if isinstance(content, Symlink):
            os.symlink(content.target, path)
        elif isinstance(content, HardLink):
            os.link(os.path.join(folder, content.target), path)
        elif isinstance(content, (FifoIn, FifoOut)):
            os.mkfifo(path)
            threads.append(FifoThread(path, content))
    for thread in threads:
        thread.start()
    return threads


class FifoThread(threading.Thread):
    def __init__(self, path, content):
        super().__init__(daemon=True)
        self.path = path
        self.content = content
        self.received = b""

    def run(self):
        if isinstance(self.content, FifoIn):
            with open(self.path, "wb") as f:
                f.write(self.content.data)
        else:
            with open(self.path, "rb") as f:
                self.received = f.read()

    def finish(self):
        # A FIFO that the program never opened: open its other end, so the
        # helper thread is released.
        if self.is_alive():
            try:
                other = os.O_RDONLY if isinstance(self.content, FifoIn) else os.O_WRONLY
                os.close(os.open(self.path, other | os.O_NONBLOCK))
            except OSError:
                pass
        self.join(5)


def folder_contents(folder):
    found = {}
    for root, dirs, names in os.walk(folder):
        for name in dirs + names:
            path = os.path.join(root, name)
            found[os.path.relpath(path, folder)] = path
    return found


def check_folder(folder, case, threads):
    """Every file of the case is as expected; a file the case did not name
    must not be there."""
    problems = []
    received = {t.path: t.received for t in threads if isinstance(t.content, FifoOut)}
    expected = {}
    for name, content in case.files.items():
        if isinstance(content, bytes):
            expected[name] = content  # unchanged unless the case says otherwise
        elif isinstance(content, (Symlink, HardLink)):
            expected[name] = case.files[content.target]
        elif isinstance(content, (Folder, FifoIn)):
            expected[name] = content
    expected.update(case.outputs)
    present = folder_contents(folder)
    for name, want in expected.items():
        path = os.path.join(folder, name)
        if path in received:
            if received[path] != want:
                problems.append(describe(f"what reached FIFO {name}", received[path], want))
            continue
        if want is ABSENT:
            if os.path.lexists(path):
                problems.append(f"{name} exists, but must not")
            continue
        if isinstance(want, Folder):
            if not os.path.isdir(path):
                problems.append(f"{name} is no longer a folder")
            continue
        if isinstance(want, FifoIn):
            if not stat.S_ISFIFO(os.lstat(path).st_mode):
                problems.append(f"{name} is no longer a FIFO")
            continue
        if not os.path.isfile(path):
            problems.append(f"{name} is missing")
            continue
        with open(path, "rb") as f:
            got = f.read()
        if got != want:
            problems.append(describe(name, got, want))
    for name in present:
        if name not in expected and not any(p.startswith(name + os.sep) for p in expected):
            problems.append(f"{name} was created, but must not be")
    return problems


def run_case(ctx, case):
    on_terminal = case.terminal or case.error_terminal or case.pause is not None
    if (case.posix_only or on_terminal) and ctx.windows:
        ctx.skip(case.name, "POSIX only")
        return
    folder = tempfile.mkdtemp(prefix="e2e-")
    threads = []
    try:
        threads = lay_out(folder, case.files)
        problems = []
        if on_terminal:
            stdout, stderr, status, waiting = run_on_terminal(ctx, case, folder)
            if not waiting:
                problems.append("did not show the first page and wait at the pause with standard input open")
        else:
            stdout, stderr, status = run(ctx, case.program, case.args, folder, case.stdin, case.closed,
                                         environment(case))
        for thread in threads:
            thread.finish()
        if status != case.status:
            problems.append(f"exit status {status}, expected {case.status}")
        if stdout != case.stdout:
            problems.append(describe("stdout", stdout, case.stdout))
        if case.stderr is not None and stderr != case.stderr:
            problems.append(describe("stderr", stderr, case.stderr))
        elif case.stderr is None:
            problem = screens.failure_line_problem(case.program, status, stderr)
            if problem:
                problems.append(problem)
        problems += check_folder(folder, case, threads)
    except subprocess.TimeoutExpired:
        problems = [f"no end within {TIMEOUT} s"]
    finally:
        for thread in threads:
            thread.finish()
        shutil.rmtree(folder, ignore_errors=True)
    ctx.report(case.name, problems)


# ---- Groups ----

def groups():
    import cases
    import images
    return {
        "rakemo": table.group(cases.rakemo_cases, run_case),
        "lusivo": table.group(cases.lusivo_cases, run_case),
        "failures": table.group(lambda ctx: cases.failure_cases(ctx) + cases.failure_line_cases(ctx), run_case),
        "terminal": table.group(cases.terminal_cases, run_case),
        "corpus": images.corpus_group,
        "srec": images.srec_group,
        "roundtrip": images.round_trip_group,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rakemo", required=True)
    parser.add_argument("--lusivo", required=True)
    parser.add_argument("--runner", default="", help='prefix for each run, e.g. "wine64"')
    parser.add_argument("--platform", choices=["posix", "windows"], default="posix")
    parser.add_argument("--corpus", default=os.path.join(HERE, "..", "..", "..", "shared", "corpus"))
    parser.add_argument("--peer", default=os.path.join(HERE, "..", "..", "..", "shared", "peer"))
    parser.add_argument("--field", default="")
    parser.add_argument("group", nargs="+", choices=sorted(groups()))
    options = parser.parse_args()
    return table.run_groups(Context(options), options.group, groups())


if __name__ == "__main__":
    import e2e  # one copy of the classes for the driver and the case tables
    sys.exit(e2e.main())
