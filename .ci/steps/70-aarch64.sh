#!/usr/bin/env bash
# The programs cross-built for 64-bit ARM (g++-aarch64-linux-gnu) and run
# under qemu-user: the unit and end-to-end suites, then both programs of
# both builds compared byte for byte (console, status, output) on generated
# inputs and the real images, against the x86-64 build of the first step.
set -euo pipefail
build=build-arm
native=build
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
cmake --build "$build" -j2
ctest --test-dir "$build" --output-on-failure -j2
[ -x "$native/rakemo" ] || { cmake -S . -B "$native" && cmake --build "$native" -j2; }
python3 bench/differential.py --base "$native" --new "$build" \
  --new-runner "qemu-aarch64 -L /usr/aarch64-linux-gnu" --count 5000 --long 20 --help-runs 50
