#!/usr/bin/env bash
# The programs built with the plain kernels only (-DSIMD=OFF), as on every
# processor without the vector ones: the unit and end-to-end suites, then
# both programs compared byte for byte (console, status, output) with the
# x86-64 build of the first step on generated inputs and the real images.
set -euo pipefail
build=build-plain
native=build
cmake -S . -B "$build" -DSIMD=OFF
cmake --build "$build" -j2
ctest --test-dir "$build" --output-on-failure -j2 -L 'unit|e2e'
[ -x "$native/rakemo" ] || { cmake -S . -B "$native" && cmake --build "$native" -j2; }
python3 bench/differential.py --base "$native" --new "$build" --count 5000 --long 20 --help-runs 50
