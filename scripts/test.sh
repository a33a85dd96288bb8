#!/usr/bin/env bash
# Set up, build and run every test: the normal build, then the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, then a bounded fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "== tests =="
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTAVELO_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 1200 -LE slow

echo "== engine tests under ThreadSanitizer =="
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVELO_TSAN=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target test_engine
# The libraries are not built with the race detector: the memory calls they
# make themselves (memset, memcpy) are not taken as accesses (their other
# accesses are not seen anyway); our own code is checked in full.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$PWD/tests/tsan.supp \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" --timeout 1200 -L engine -LE slow

if [ -f tests/fuzz/fuzz_engine.cpp ]; then
  echo "== fuzzing the engine (bounded) =="
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVELO_FUZZ=ON -DTAVELO_TESTS=ON >/dev/null
  cmake --build build-fuzz -j"$jobs" --target fuzz_engine
  tests/fuzz/run.sh build-fuzz "${FUZZ_SECONDS:-120}"
fi
