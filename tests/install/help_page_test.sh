#!/usr/bin/env bash
# Every command and option that `tavelo-psp --help` shows is described on the
# help page the Help button opens, as it is in the man page.
# Usage: help_page_test.sh PROGRAM HELPPAGE
set -euo pipefail
program=$1
page=$2
fail=0

help=$("$program" --help)
# The page's text with its tags left out.
text=$(sed -e 's/<[^>]*>//g' "$page")

options=$(grep -oE '(^|[^A-Za-z0-9-])--[a-z][a-z0-9-]*' <<<"$help" | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
[ -n "$options" ] || { echo "FAIL: no options found in --help"; exit 1; }
for o in $options -h; do
  if ! grep -qE -- "(^|[^A-Za-z0-9-])$o([^A-Za-z0-9-]|\$)" <<<"$text"; then
    echo "FAIL: $o is in --help but not on the help page"
    fail=1
  fi
done

commands=$(grep -oE '^ *(usage:)? *tavelo-psp [a-z]+' <<<"$help" | awk '{print $NF}' | sort -u)
for c in $commands; do
  grep -qE "tavelo-psp $c" <<<"$text" || { echo "FAIL: command $c is not on the help page"; fail=1; }
done

[ "$fail" -eq 0 ] && echo "help page: ok ($(wc -w <<<"$options") options, commands: $(echo $commands))"
exit "$fail"
