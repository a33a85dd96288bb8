#!/usr/bin/env bash
# Every command and option that `tavelo-psp --help` shows is documented in
# the man page, and so is every exit status it names.
# Usage: man_page_test.sh PROGRAM MANPAGE
set -euo pipefail
program=$1
manpage=$2
fail=0

help=$("$program" --help)
# The man page's source with groff's escaped hyphens made plain.
man=$(sed -e 's/\\-/-/g' "$manpage")

options=$(grep -oE '(^|[^A-Za-z0-9-])--[a-z][a-z0-9-]*' <<<"$help" | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
[ -n "$options" ] || { echo "FAIL: no options found in --help"; exit 1; }
for o in $options -h; do
  if ! grep -qE -- "(^|[^A-Za-z0-9-])$o([^A-Za-z0-9-]|\$)" <<<"$man"; then
    echo "FAIL: $o is in --help but not in the man page"
    fail=1
  fi
done

# Commands: the words after "tavelo-psp" in the usage lines.
commands=$(grep -oE '^ *(usage:)? *tavelo-psp [a-z]+' <<<"$help" | awk '{print $NF}' | sort -u)
for c in $commands; do
  grep -qE "^\.B $c\$|^\.B tavelo-psp $c" <<<"$man" || { echo "FAIL: command $c is not in the man page"; fail=1; }
done

# Exit statuses named in the help.
grep -q '^\.SH EXIT STATUS' <<<"$man" || { echo "FAIL: no EXIT STATUS section"; fail=1; }
exits=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' <<<"$man")
for status in $(grep -oE 'Exit status: .*' <<<"$help" | grep -oE '\b[0-9]\b' | sort -u); do
  grep -qE "^\.B $status\$" <<<"$exits" || { echo "FAIL: exit status $status is not in the man page"; fail=1; }
done

# The files the program reads and writes.
for f in Settings.ini tavelo-psp.log MP_ROOT/100MNV01; do
  grep -q "$f" <<<"$man" || { echo "FAIL: $f is not in the man page's files"; fail=1; }
done

[ "$fail" -eq 0 ] && echo "man page: ok ($(wc -w <<<"$options") options, commands: $(echo $commands))"
exit "$fail"
