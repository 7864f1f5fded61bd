"""What the test drivers and the benchmark share: the console texts
(screens), Intel HEX records (records), the tally of cases (tally) and
runs under an address space limit (limits).

A driver makes the folder tests importable with one line before its
imports, from wherever ctest, a CI step or a developer starts it:

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

(from bench/; from a folder under tests/ the path is "..")
and then imports `from lib import screens, tally`.
"""
