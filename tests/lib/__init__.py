"""What the test drivers and the benchmark share: the console texts
(screens), Intel HEX records (records), how a failed case names a
difference (compare), the tally of cases (tally), the case model and its
groups (table) and runs under an address space limit (limits). The C++
tests share loop_run.h beside them.

A driver makes the folder tests importable with one line before its
imports, the same from ctest, a CI step or a shell:

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # tests/lib

(from bench/ the path is "..", "tests"), then imports `from lib import screens`.
"""
