#!/usr/bin/env bash
# Starts the program's windows under Xvfb in the states a reviewer needs and
# writes one PNG each into OUTDIR.   usage: tools/screenshots.sh OUTDIR
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
out="$1"
mkdir -p "$out"
if [ ! -x "$build/tavelo-screenshots" ]; then
  cmake --build "$build" --target tavelo-screenshots >/dev/null
fi
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
exec timeout 240 xvfb-run -a -s "-screen 0 1280x900x24" "$build/tavelo-screenshots" "$out"
