#!/usr/bin/env bash
# Every command and option that `tavelo-psp --help` shows is documented in
# the man page or on the help page the Help button opens; the man page also
# names every exit status the help names and the files the program uses.
# Usage: docs_match_help_test.sh PROGRAM man|help FILE
set -euo pipefail
program=$1
kind=$2
file=$3
fail=0

help=$("$program" --help)
case "$kind" in
  # The man page's source with groff's escaped hyphens made plain.
  man) text=$(sed -e 's/\\-/-/g' "$file"); where="the man page" ;;
  # The page's text with its tags left out.
  help) text=$(sed -e 's/<[^>]*>//g' "$file"); where="the help page" ;;
  *) echo "usage: $0 PROGRAM man|help FILE" >&2; exit 2 ;;
esac

options=$(grep -oE '(^|[^A-Za-z0-9-])--[a-z][a-z0-9-]*' <<<"$help" | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
[ -n "$options" ] || { echo "FAIL: no options found in --help"; exit 1; }
for o in $options -h; do
  if ! grep -qE -- "(^|[^A-Za-z0-9-])$o([^A-Za-z0-9-]|\$)" <<<"$text"; then
    echo "FAIL: $o is in --help but not in $where"
    fail=1
  fi
done

# Commands: the words after "tavelo-psp" in the usage lines.
commands=$(grep -oE '^ *(usage:)? *tavelo-psp [a-z]+' <<<"$help" | awk '{print $NF}' | sort -u)
for c in $commands; do
  if [ "$kind" = man ]; then
    grep -qE "^\.B $c\$|^\.B tavelo-psp $c" <<<"$text" || { echo "FAIL: command $c is not in $where"; fail=1; }
  else
    grep -qE "tavelo-psp $c" <<<"$text" || { echo "FAIL: command $c is not in $where"; fail=1; }
  fi
done

if [ "$kind" = man ]; then
  # Exit statuses named in the help.
  grep -q '^\.SH EXIT STATUS' <<<"$text" || { echo "FAIL: no EXIT STATUS section"; fail=1; }
  exits=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' <<<"$text")
  for status in $(grep -oE 'Exit status: .*' <<<"$help" | grep -oE '\b[0-9]\b' | sort -u); do
    grep -qE "^\.B $status\$" <<<"$exits" || { echo "FAIL: exit status $status is not in $where"; fail=1; }
  done

  # The files the program reads and writes.
  for f in Settings.ini tavelo-psp.log MP_ROOT/100MNV01; do
    grep -q "$f" <<<"$text" || { echo "FAIL: $f is not in the man page's files"; fail=1; }
  done
fi

[ "$fail" -eq 0 ] && echo "$where: ok ($(wc -w <<<"$options") options, commands: $(echo $commands))"
