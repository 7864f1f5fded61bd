"""The case model the drivers share. A case is a row of a table: its name,
the program it runs, the files it lays out in a folder of its own before
the run and what it expects of them afterwards. Each driver's Case adds
the fields of how it starts the program and what it compares; a group runs
the rows of one table."""

import dataclasses


class _Marker:
    def __init__(self, name):
        self.name = name

    def __repr__(self):
        return self.name


ABSENT = _Marker("ABSENT")  # the file must not exist after the run
ANY = _Marker("ANY")        # a file whose contents the case does not fix


@dataclasses.dataclass(frozen=True)
class Folder:
    """A folder, laid out before the run or expected after it."""


@dataclasses.dataclass
class Case:
    name: str
    program: str  # "rakemo" or "lusivo"
    # The driver's own fields come next, in the order its tables give them.
    _: dataclasses.KW_ONLY
    files: dict = dataclasses.field(default_factory=dict)    # name: content, laid out before the run
    outputs: dict = dataclasses.field(default_factory=dict)  # name: content expected afterwards


def group(build, run_case):
    """The group that runs each case of the table that build(ctx) gives."""
    def group(ctx):
        for case in build(ctx):
            run_case(ctx, case)
    return group


def run_groups(ctx, names, groups):
    """Runs the named groups, prints the summary; gives the exit status."""
    for name in names:
        groups[name](ctx)
    return ctx.finish()
