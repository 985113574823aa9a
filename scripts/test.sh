#!/usr/bin/env bash
# Sets up the machine, checks that the core compiles for Windows, builds
# everything (core, plug-in, tests, benchmarks) and runs every test; then
# runs the core's tests and the processor's tests again under
# ThreadSanitizer, since the render worker, the score store, the players, the
# timer and the host's state calls meet across threads; and the core's tests
# and the state reader's tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, since lyrics and saved states are outside input
# and a read past their end is silent without them.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/windows-check.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQO_TSAN=ON -DQO_BUILD_BENCHMARKS=OFF
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir build-tsan --output-on-failure -j"$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQO_ASAN=ON -DQO_BUILD_PLUGIN=OFF -DQO_BUILD_BENCHMARKS=OFF
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS="abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1" ctest --test-dir build-asan --output-on-failure -j"$jobs"
