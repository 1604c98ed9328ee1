#!/usr/bin/env bash
# Installs into a scratch prefix (plain and with DESTDIR), checks the files,
# and renders both manual pages without a warning.
set -euo pipefail
build=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$work/p" >/dev/null
DESTDIR="$work/d" cmake --install "$build" --prefix /usr/local >/dev/null
for root in "$work/p" "$work/d/usr/local"; do
  for prog in qarvel qarlis; do
    [ -x "$root/bin/$prog" ] || fail "$root/bin/$prog missing"
    [ -f "$root/share/man/man1/$prog.1" ] || fail "$prog.1 missing under $root"
    status=0; "$root/bin/$prog" >/dev/null || status=$?
    [ "$status" = 1 ] || fail "$prog without arguments gave $status"
  done
done

for page in qarvel qarlis; do
  warnings=$(groff -ww -man -z "$src/docs/$page.1" 2>&1)
  [ -z "$warnings" ] || fail "groff on $page.1: $warnings"
  text=$(MANWIDTH=80 man -l "$src/docs/$page.1" 2>"$work/err")
  [ -s "$work/err" ] && fail "man -l $page.1: $(cat "$work/err")"
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" FILES SECURITY EXAMPLES "SEE ALSO"; do
    grep -q "^$section" <<<"$text" || fail "$page.1 has no $section"
  done
done
echo "install and manual pages: ok"
