"""Runs under wine: a program that wine did not start.

On a loaded machine wine now and then ends a program it did not start with
a failure status and nothing on either stream. The programs never end so:
every run writes the banner or, with standard output closed, a failure line
on standard error. Such a run is run once more; a second such end counts.
"""


def not_started(done):
    """Whether a finished run looks like a program wine did not start."""
    return done.returncode != 0 and not done.stdout and not done.stderr


def run_started(once, label):
    """once() runs a program with both streams piped; run again if wine did
    not start it."""
    done = once()
    if not_started(done):
        print("  wine: %s ended with status %d without a word; run again" % (label, done.returncode), flush=True)
        done = once()
    return done
