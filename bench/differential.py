#!/usr/bin/env python3
"""Two builds of rakemo and lusivo compared on generated inputs.

    bench/differential.py --base DIR --new DIR [--count N] [--long N] [--seed S]
        [--base-runner CMD] [--new-runner CMD]

Runs both programs of both builds on every input (random Intel HEX records,
TI-TXT lines and plain garbage, lines of 0 to 2,000 characters with blanks,
bad characters and every line end, runs of records and lines of sixteen
bytes, some of them over several read blocks, a few lines far longer than the text
layer gathers, the fuzz corpora of tests/fuzz/corpus and the real images
of ../shared/corpus, peer and field where they exist) and compares
console output, exit status and output file byte for byte. The address in
a fatal error report names a place in one build's code, so it is masked.
Runs that end with "Zu wenig Arbeitsspeicher" in the base build are left
out: what runs out of memory is not compared. A runner runs one build's
programs through another program, such as qemu-user for a cross-built
build. A measurement, not a test:
it prints its figures and ends with 1 on any difference.
"""
import argparse
import concurrent.futures
import os
import random
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(ROOT, "tests"))  # tests/lib

from lib.screens import mask_fatal_address  # noqa: E402
from lib.tally import Tally  # noqa: E402

HEX = "0123456789ABCDEF"
ENDS = [b"\r\n", b"\r", b"\n", b"\r\r\n", b"\n\r"]
BAD = b" \t\x00\x81\xffgGxX-+$:@qQa"
SCRATCH = threading.local()  # each worker's folder
FOLDERS = []


def hex_digits(rng, n):
    return "%0*X" % (n, rng.getrandbits(4 * n)) if n > 0 else ""


def spoil(rng, text, rate):
    """Some characters of text replaced by bad ones, some in lower case."""
    out = bytearray(text)
    for i in range(len(out)):
        roll = rng.random()
        if roll < rate:
            out[i] = rng.choice(BAD)
        elif roll < 2 * rate and 0x41 <= out[i] <= 0x46:
            out[i] += 0x20
    return bytes(out)


def hex_record(rng):
    kind = rng.random()
    count = rng.randrange(0, 256) if kind < 0.2 else rng.choice([0, 1, 2, 4, 8, 16, 16, 16, 32])
    rtype = rng.choice(["00"] * 8 + ["01", "02", "03", "04", "05", "06"])
    if rtype in ("02", "04"):
        count = 2
    pieces = count if rng.random() < 0.8 else rng.randrange(0, 1000)
    text = ":%02X%s%s%s" % (count, hex_digits(rng, 4), rtype, hex_digits(rng, 2 * pieces + 2))
    return spoil(rng, text.encode(), rng.choice([0, 0, 0, 0.002, 0.02]))


def txt_line(rng):
    roll = rng.random()
    if roll < 0.15:
        field = hex_digits(rng, rng.choice([0, 1, 3, 4, 4, 4, 5, 8, 9, 12]))
        line = b"@" + field.encode()
        if rng.random() < 0.3:
            line = rng.choice([b" ", b"\t", b""]) + line + rng.choice([b" ", b"  ", b"\t", b""])
        return spoil(rng, line, rng.choice([0, 0, 0.05]))
    if roll < 0.2:
        return rng.choice([b"q", b"quit", b"Q", b" q"])
    if roll < 0.25:
        return b" " * rng.randrange(0, 2000)
    pieces = rng.choice([1, 2, 5, 6, 15, 16, 16, 16, 17, 85, 255, 256, 300, 600])
    blank = rng.random()
    parts = []
    for _ in range(pieces):
        parts.append(hex_digits(rng, 2).encode())
        parts.append(b" " if blank < 0.7 else rng.choice([b"", b" ", b"  ", b"\t"]))
    line = b"".join(parts)[:2000]
    if rng.random() < 0.5:
        line = line.rstrip(b" \t")
    return spoil(rng, line, rng.choice([0, 0, 0, 0.001, 0.01]))


def record_run(rng, lines):
    """Records of sixteen bytes at following addresses, as tools write
    them, or TI-TXT lines of sixteen pieces behind an address line; now and
    then a record has a line end, a blank or a tail where its checksum
    stands, or a line a blank behind it."""
    address = rng.randrange(0x10000)
    end = rng.choice(ENDS)
    hex_image = rng.random() < 0.5
    if not hex_image:
        lines += [b"@%X" % rng.choice([address, 0x1FF00 + address % 256]), end]
    for _ in range(lines_wanted(rng)):
        if hex_image:
            tail = hex_digits(rng, 2).encode()
            if rng.random() < 0.05:
                tail = rng.choice([b"A\r", b"\n7", b"A\x1a", b"\t7", b"7", b"FFtail", b""])
            line = spoil(rng, b":10%04X00%s" % (address, hex_digits(rng, 32).encode()), rng.choice([0, 0, 0, 0.002])) + tail
        else:
            line = spoil(rng, " ".join(hex_digits(rng, 2) for _ in range(16)).encode(), rng.choice([0, 0, 0, 0.002]))
            if rng.random() < 0.03:
                line += b" "
        address = (address + 16) & 0xFFFF
        lines += [line, end if rng.random() < 0.98 else rng.choice(ENDS)]


def lines_wanted(rng):
    """Mostly a few lines; now and then enough for the input to take more
    than one read block, so that blocks end at every place of a line."""
    return rng.randrange(1, 40) if rng.random() < 0.9 else rng.randrange(1500, 5000)


def garbage_line(rng):
    return bytes(rng.randrange(256) for _ in range(rng.randrange(0, 200))).replace(b"\x1a", b"")


def short_input(rng):
    """A file of lines of 0 to 2,000 characters."""
    maker = rng.choice([hex_record, hex_record, txt_line, txt_line, garbage_line])
    lines = []
    if rng.random() < 0.2:
        record_run(rng, lines)
    for _ in range(rng.randrange(0, 40)):
        lines.append((maker if rng.random() < 0.9 else rng.choice([hex_record, txt_line, garbage_line]))(rng))
        lines.append(rng.choice(ENDS))
    if lines and rng.random() < 0.3:
        lines.pop()  # no line end after the last line
    if rng.random() < 0.05:
        lines.insert(rng.randrange(len(lines) + 1), b"\x1a")
    return b"".join(lines)


def long_line(rng):
    """One line far longer than a whole line is gathered (128 KiB), of a
    kind the programs stream or skip."""
    size = rng.choice([131073, 200000, 262144 + rng.randrange(1000), 700000, 2500000])
    kind = rng.randrange(7)
    if kind == 0:  # pieces with blanks
        body = (" ".join(hex_digits(rng, 2) for _ in range(size // 3 + 1))).encode()
    elif kind == 1:  # no blanks
        body = hex_digits(rng, size).encode()
    elif kind == 2:  # blanks only
        body = b" " * size
    elif kind == 3:  # an address line
        body = b"@" + (b" " * rng.randrange(3)) + hex_digits(rng, size).encode() + (b" " * rng.randrange(3))
    elif kind == 4:  # an Intel HEX record with a long tail
        body = (":10%s00%s" % (hex_digits(rng, 4), hex_digits(rng, size))).encode()
    elif kind == 5:  # blanks, then data without them
        body = b" " * (size // 2) + hex_digits(rng, size // 2).encode()
    else:  # data without blanks, then blanks
        body = hex_digits(rng, size // 2).encode() + b" " * (size // 2)
    body = bytearray(body[:size] if kind != 3 else body)
    if rng.random() < 0.3:  # a bad character somewhere, or at either end
        where = rng.choice([0, 1, len(body) - 1, rng.randrange(len(body))])
        body[where] = rng.choice(BAD)
    before = rng.choice([b"", b"@C000\r\n", b"@FFF0\r\n", b":020000040001F9\r\n", b"01 02\n"])
    after = rng.choice([b"", b"\r\n", b"\r\nq\r\n", b"\n01 02 03\r\n", b"\r\n:00000001FF\r\n"])
    return before + bytes(body) + after


def corpus_inputs():
    folder = os.path.join(ROOT, "tests", "fuzz", "corpus")
    for sub in sorted(os.listdir(folder)):
        for name in sorted(os.listdir(os.path.join(folder, sub))):
            with open(os.path.join(folder, sub, name), "rb") as f:
                data = f.read()
            yield data
            yield data[2:]  # the loop targets take their first two bytes as buffer sizes
    shared = os.path.join(os.path.dirname(ROOT), "shared")
    for sub in ("corpus", "peer", "field"):
        folder = os.path.join(shared, sub)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not name.endswith(".md"):
                with open(path, "rb") as f:
                    yield f.read()


def run(program, source_bytes, scratch, args_extra=(), stdin=b""):
    """program: the command that runs one program, a list of words."""
    source = os.path.join(scratch, "source")
    output = os.path.join(scratch, "output")
    with open(source, "wb") as f:
        f.write(source_bytes)
    if os.path.exists(output):
        os.remove(output)
    done = subprocess.run(program + ["source", "output"] + list(args_extra), cwd=scratch, input=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    written = None
    if os.path.exists(output):
        with open(output, "rb") as f:
            written = f.read()
    return done.returncode, mask_fatal_address(done.stdout), done.stderr, written


def command(build, name):
    """The words that run program name of a build (its runner, its folder)."""
    runner, folder = build
    return runner + [os.path.join(folder, name)]


def compare(task):
    """One input through one program of both builds, in a scratch folder of
    the worker's own."""
    index, name, data, extra, stdin, base, new = task
    scratch = getattr(SCRATCH, "folder", None)
    if scratch is None:
        scratch = SCRATCH.folder = tempfile.mkdtemp(prefix="differential-")
        FOLDERS.append(scratch)
    before = run(command(base, name), data, scratch, extra, stdin)
    after = run(command(new, name), data, scratch, extra, stdin)
    if b"Zu wenig Arbeitsspeicher" in before[1]:
        return index, name, "left out", None
    return index, name, "same" if before == after else "different", (data, before, after)


def tasks(args, rng):
    programs = ("rakemo", "lusivo")
    index = 0
    for number in range(args.count):
        data = short_input(rng)
        if number < args.skip:  # made all the same, so the inputs after it are those of a whole run
            index += 1
            continue
        for name in programs:
            yield index, name, data, (), b"", args.base, args.new
        index += 1
    for _ in range(args.long):
        data = long_line(rng)
        for name in programs:
            yield index, name, data, (), b"", args.base, args.new
        index += 1
    for data in corpus_inputs():
        for name in programs:
            yield index, name, data, (), b"", args.base, args.new
        index += 1
    for _ in range(args.help):  # the help pause with any standard input
        stdin = rng.choice([b"", b"\r\n", b"x\r", b"\n", b"abc\r\ndef\r\n"]) if rng.random() < 0.5 else long_line(rng)
        yield index, "rakemo", b"", ("-h",), stdin, args.base, args.new
        index += 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--base", required=True, help="folder of the build before the change")
    parser.add_argument("--new", required=True, help="folder of the build after it")
    parser.add_argument("--count", type=int, default=100000, help="generated inputs of short lines")
    parser.add_argument("--long", type=int, default=300, help="generated inputs with one long line")
    parser.add_argument("--help-runs", dest="help", type=int, default=200, help="runs of the help pause")
    parser.add_argument("--seed", type=int, default=12)
    parser.add_argument("--skip", type=int, default=0, help="short inputs made but not run, to go on from a run")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--keep", help="folder for the inputs that differ")
    parser.add_argument("--base-runner", default="", help='prefix for each run of the base build')
    parser.add_argument("--new-runner", default="", help='prefix for each run of the new build, e.g. "qemu-aarch64"')
    args = parser.parse_args()
    args.base = (shlex.split(args.base_runner), os.path.abspath(args.base))
    args.new = (shlex.split(args.new_runner), os.path.abspath(args.new))
    rng = random.Random(args.seed)
    tally = Tally(quiet=True)  # identical runs pass, those that differ fail
    inputs = set()
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        pending = set()
        for task in tasks(args, rng):
            pending.add(pool.submit(compare, task))
            if len(pending) >= 4 * args.jobs:
                done, pending = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
                for future in done:
                    record(tally, inputs, future.result(), args.keep)
        for future in concurrent.futures.as_completed(pending):
            record(tally, inputs, future.result(), args.keep)
    for folder in FOLDERS:
        shutil.rmtree(folder)
    runs = tally.passed + tally.failed + tally.skipped
    print("differential: %d inputs, %d runs per build, %d identical, %d left out (out of memory before),"
          " %d different" % (len(inputs), runs, tally.passed, tally.skipped, tally.failed))
    sys.exit(1 if tally.failed else 0)


def record(tally, inputs, result, keep):
    index, name, verdict, detail = result
    inputs.add(index)
    runs = tally.passed + tally.failed + tally.skipped + 1
    if runs % 10000 == 0:
        print("  %d runs, %d different" % (runs, tally.failed), flush=True)
    label = "input %d, %s" % (index, name)
    if verdict == "same":
        tally.ok(label)
    elif verdict == "left out":
        tally.skip(label, "out of memory in the base build")
    else:
        tally.fail(label, "different")
        if keep:
            os.makedirs(keep, exist_ok=True)
            with open(os.path.join(keep, "%d-%s.in" % (index, name)), "wb") as f:
                f.write(detail[0])
            with open(os.path.join(keep, "%d-%s.txt" % (index, name)), "w") as f:
                for label, outcome in (("before", detail[1]), ("after", detail[2])):
                    status, console, errors, written = outcome
                    f.write("%s: status %d\n%r\n%r\nwritten %s\n" % (
                        label, status, console[-2000:], errors[-500:],
                        None if written is None else "%d bytes" % len(written)))
                same = 0
                a, b = detail[1][3] or b"", detail[2][3] or b""
                while same < min(len(a), len(b)) and a[same] == b[same]:
                    same += 1
                f.write("outputs agree up to byte %d\n" % same)


if __name__ == "__main__":
    main()
