"""The count of passed, failed and skipped cases that the test drivers and
the differential keep, the line each case prints, and the summary line
and exit status of a run."""

SKIPPED = 77  # the exit status of a run that found nothing it could run


class Tally:
    def __init__(self, quiet=False):
        self.passed = self.failed = self.skipped = 0
        self.quiet = quiet  # only failed cases print their line

    def ok(self, name):
        self.passed += 1
        if not self.quiet:
            print(f"ok      {name}", flush=True)

    def fail(self, name, why):
        self.failed += 1
        print(f"FAIL    {name}: {why}", flush=True)

    def report(self, name, problems):
        """A case judged by its list of problems: passed when it is empty."""
        if problems:
            self.failed += 1
            print(f"FAIL    {name}:\n  " + "\n  ".join(problems), flush=True)
        else:
            self.ok(name)

    def skip(self, name, why):
        self.skipped += 1
        if not self.quiet:
            print(f"skip    {name}: {why}", flush=True)

    def finish(self):
        """Prints the summary line; gives the exit status: 1 when a case
        failed, SKIPPED when every case was skipped, else 0."""
        print(f"{self.passed} passed, {self.failed} failed, {self.skipped} skipped")
        if self.failed:
            return 1
        return SKIPPED if self.passed == 0 and self.skipped else 0
