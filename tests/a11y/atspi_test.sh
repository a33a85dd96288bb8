#!/bin/bash
# The main window driven over the accessibility bus, on a private X server
# and a private session bus: two generated files on the command line, the
# first row selected by its name, "Start now" pressed by name, the
# completion window read. Usage: atspi_test.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

for tool in Xvfb dbus-run-session /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)"; exit 1; }
done
/usr/bin/python3 -c 'import pyatspi' || { echo "missing python3-pyatspi"; exit 1; }

scratch=$(mktemp -d /tmp/tavelo-atspi-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/config" "$scratch/run" "$scratch/media"
chmod 700 "$scratch/run"

"$build/tavelo-mkmedia" --preset avi_mpeg4_pcm --duration 1 "$scratch/media/first.avi" >/dev/null || exit 1
"$build/tavelo-mkmedia" --preset avi_mpeg4_pcm --duration 1 "$scratch/media/second.avi" >/dev/null || exit 1

# The program keeps its settings beside itself when it can: it runs from a
# folder of its own, with the build's data files linked in.
mkdir -p "$scratch/app"
for f in "$build"/*; do
  case "$(basename "$f")" in
    tavelo-psp|Settings.ini*|JobList.txt*) ;;
    *) ln -s "$f" "$scratch/app/" ;;
  esac
done
cp "$build/tavelo-psp" "$scratch/app/" || exit 1

export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/run"
export SCRATCH="$scratch" BUILD="$build" HERE="$here"

# Everything below runs inside its own session bus, so the accessibility
# bus it starts goes away with it.
timeout -k 5 120 dbus-run-session -- bash -c '
  set -u
  exec 3>"$SCRATCH/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$SCRATCH/xvfb.log" 2>&1 &
  xvfb=$!
  exec 3>&-
  for i in $(seq 100); do [ -s "$SCRATCH/display" ] && break; sleep 0.1; done
  [ -s "$SCRATCH/display" ] || { echo "Xvfb did not start"; cat "$SCRATCH/xvfb.log"; exit 1; }
  export DISPLAY=":$(head -n1 "$SCRATCH/display")"
  export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
  "$SCRATCH/app/tavelo-psp" "$SCRATCH/media/first.avi" "$SCRATCH/media/second.avi" >"$SCRATCH/app.log" 2>&1 &
  app=$!
  /usr/bin/python3 "$HERE/drive_main_window.py" first.avi 60
  status=$?
  if [ $status -eq 0 ]; then
    made=$(find "$HOME" -name "M4V*.MP4" | wc -l)
    if [ "$made" -ne 2 ]; then echo "FAIL: $made PSP files written, 2 expected"; status=1; fi
  fi
  [ $status -eq 0 ] || { echo "--- program output (end)"; grep -v "DEBUG" "$SCRATCH/app.log" | tail -n 30; }
  kill $app 2>/dev/null; wait $app 2>/dev/null
  kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null
  exit $status
'
