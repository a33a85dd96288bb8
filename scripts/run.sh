#!/usr/bin/env bash
# Set up, build and start the program; arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec build/tavelo-psp "$@"
