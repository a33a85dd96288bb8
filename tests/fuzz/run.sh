#!/usr/bin/env bash
# Bounded fuzz run of the engine: tests/fuzz/run.sh BUILD_DIR SECONDS
#
# BUILD_DIR holds fuzz_engine (configured with -DTAVELO_FUZZ=ON and clang).
# The seed corpus is regenerated into BUILD_DIR/fuzz-seeds on every run; new
# interesting inputs collect in BUILD_DIR/fuzz-corpus and are kept between
# runs; a crashing input is saved in BUILD_DIR/fuzz-artifacts. The exit status
# is nonzero when the fuzzer found a crash, a leak, a timeout or ran out of
# memory.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
seconds=${2:-60}
case "$seconds" in
  ''|*[!0-9]*) echo "$0: SECONDS must be a whole number" >&2; exit 2 ;;
esac
fuzz="$build/fuzz_engine"
if [ ! -x "$fuzz" ]; then
  echo "$0: $fuzz not found; build it with -DTAVELO_FUZZ=ON --target fuzz_engine" >&2
  exit 2
fi

seeds="$build/fuzz-seeds"
corpus="$build/fuzz-corpus"
artifacts="$build/fuzz-artifacts"
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" "$artifacts"

ASAN_OPTIONS=detect_leaks=0 "$fuzz" --make-corpus="$seeds"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
echo "fuzzing the engine for ${seconds}s; findings go to $artifacts/"
status=0
# A fixed seed keeps the run repeatable (CI must not turn red by luck); set
# FUZZ_SEED to explore elsewhere.
"$fuzz" -seed="${FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=262144 \
  -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$artifacts/" \
  "$corpus" "$seeds" || status=$?
if [ "$status" -ne 0 ]; then
  echo "fuzz_engine found a problem (exit status $status); inputs in $artifacts/:" >&2
  ls -l "$artifacts" >&2 || true
  exit 1
fi
echo "no crash in ${seconds}s"
