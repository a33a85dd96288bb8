#!/usr/bin/env bash
# Set up, build and start the program; arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only the program and the files beside it; the tests, tools and benchmarks
# are built by scripts/test.sh.
SETUP_TARGETS="tavelo-psp tavelo_icons" scripts/setup.sh
exec build/tavelo-psp "$@"
