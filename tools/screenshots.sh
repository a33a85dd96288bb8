#!/usr/bin/env bash
# Starts the program's windows under Xvfb in the states a reviewer needs and
# writes one PNG each into OUTDIR.   usage: tools/screenshots.sh OUTDIR
# The main window is also drawn as it first opens on a whole 1280 x 720
# screen and on a 2560 x 1440 screen at scale 2, each with a window manager
# (openbox) when one is installed, so that its title bar shows.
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
timeout 240 xvfb-run -a -s "-screen 0 1280x900x24" "$build/tavelo-screenshots" "$out"

# The first start on a whole screen, under a window manager.
placement() {  # NAME SCREEN SCALE
  local name=$1 screen=$2 scale=$3
  local wm=""
  if command -v openbox >/dev/null; then
    wm="openbox --sm-disable & sleep 1;"
  else
    echo "screenshots: no window manager (openbox) installed: $name is drawn without a title bar" >&2
  fi
  QT_SCALE_FACTOR=$scale timeout 60 xvfb-run -a -s "-screen 0 ${screen}x24" \
    bash -c "$wm exec \"\$0\" \"\$1\" --placement \"\$2\"" "$build/tavelo-screenshots" "$out" "$name"
}
placement 18-window-1280x720 1280x720 1
placement 19-window-scale-2 2560x1440 2
