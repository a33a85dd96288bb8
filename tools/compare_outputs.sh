#!/bin/bash
# Converts every mkmedia preset with a set of the converter's vectors by two
# builds' engines and compares the outputs byte for byte: the outputs a change
# must leave as they were.
#   tools/compare_outputs.sh BEFORE_BUILD AFTER_BUILD [PRESET...]
# Prints one line per preset and vector: "same", "DIFFERENT" or "failed".
set -u
before=$1 after=$2
shift 2
work=$(mktemp -d "${TMPDIR:-/tmp}/tavelo-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
presets=("$@")
[ ${#presets[@]} -eq 0 ] && mapfile -t presets < <("$after/tavelo-mkmedia" --list-presets | awk '{print $1}')
vectors=(
  "mpeg4|-f psp -bitexact -r 29.970000 -fixaspect -s 320X240 -vol 100 -b 600 -ac 2 -ar 24000 -ab 64"
  "mpeg4_480|-f psp -bitexact -r 14.985000 -s 480X272 -vol 150 -b 800 -ac 1 -ar 24000 -ab 48 -muxvb 768"
  "avc|-f psp -bitexact -vcodec libx264 -preset superfast -vprofile 77 -vlevel 21 -x264params ref=3:b-pyramid=none:weightp=0:weightb=0:interlaced=0:8x8dct=0:threads=1:vbv-maxrate=4000:vbv-bufsize=4000 -r 29.970000 -fixaspect -s 480X272 -vol 100 -b 600 -ac 2 -ar 24000 -ab 64"
  "thumb|-r 25 -an -vframes 1 -s 160X120 -ss 0 -f singlejpeg -v -1"
)
status=0
for p in "${presets[@]}"; do
  src="$work/$p.src"
  if ! "$after/tavelo-mkmedia" --preset "$p" "$src" >/dev/null 2>&1; then echo "$p: not made"; continue; fi
  for v in "${vectors[@]}"; do
    name=${v%%|*} args=${v#*|}
    for b in before after; do
      dir=${!b}
      rm -f "$work/$b.out"
      # shellcheck disable=SC2086
      "$dir/tavelo-engine" -i "$src" $args -y "$work/$b.out" >/dev/null 2>&1
    done
    if [ ! -s "$work/before.out" ] || [ ! -s "$work/after.out" ]; then
      echo "$p $name: failed (before $( [ -s "$work/before.out" ] && echo ok || echo none), after $( [ -s "$work/after.out" ] && echo ok || echo none))"
    elif cmp -s "$work/before.out" "$work/after.out"; then
      echo "$p $name: same"
    else
      echo "$p $name: DIFFERENT"; status=1
    fi
  done
done
exit $status
