#!/usr/bin/env bash
# Installs into a scratch prefix (plain and with DESTDIR), checks the files
# (the programs, the gzipped manual pages, the copyright file and changelog),
# and renders both manual pages: no warning, every section, and every example
# exactly as it is to be typed, quotes included.
set -euo pipefail
# nothing here may depend on the caller's locale, which may not be installed
export LC_ALL=C
unset LANG LANGUAGE MANOPT MAN_KEEP_FORMATTING
build=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$work/p" >/dev/null
DESTDIR="$work/d" cmake --install "$build" --prefix /usr/local >/dev/null
for root in "$work/p" "$work/d/usr/local"; do
  for prog in qarvel qarlis; do
    [ -x "$root/bin/$prog" ] || fail "$root/bin/$prog missing"
    # the page as written, gzipped as Debian ships pages
    gzip -dc "$root/share/man/man1/$prog.1.gz" | cmp -s - "$src/docs/$prog.1" ||
      fail "$root/share/man/man1/$prog.1.gz is not docs/$prog.1 gzipped"
    status=0; ${QARVEL_EMULATOR:-} "$root/bin/$prog" >/dev/null 2>&1 || status=$?
    [ "$status" = 1 ] || fail "$prog without arguments gave $status"
  done
  # the licence, and the release the changelog names, travel with the programs
  doc=$root/share/doc/qarvel
  grep -q '^License: Expat$' "$doc/copyright" && grep -q 'Permission is hereby granted' "$doc/copyright" ||
    fail "$doc/copyright does not carry the licence"
  gzip -dc "$doc/changelog.gz" | head -n 1 | grep -q '^qarvel (' || fail "$doc/changelog.gz is not a changelog"
done

for tool in groff man; do
  if ! command -v "$tool" >/dev/null; then
    echo "install: ok; manual pages: SKIPPED ($tool is not installed)"
    exit 0
  fi
done

# the examples as a user types them; the macros of a page can eat quotes
# or turn them into typographic ones, which the shell does not accept
declare -A examples
examples[qarvel]='qarvel address.txt "my secret"
qarvel "add*.*" "my secret"
qarvel "/home/ada/letters/*.txt" "my secret"
qarvel '\''C:\TEMP\*.*'\'' "my secret"
qarvel "*.txt" "my secret" < /dev/null
yes | qarvel "*.txt" "my secret"'
examples[qarlis]='qarlis address "my secret"
qarlis "/media/backup/*.QVL" "my secret"
qarlis "*.QVL" "my secret" < /dev/null'

# render under locales every machine has, whatever the caller's is: C gives
# plain ASCII, C.UTF-8 (where present) the typographic characters
locales=(C)
utf8=$(locale -a 2>/dev/null | grep -ix -m1 -e 'c\.utf-\?8' || true)
[ -n "$utf8" ] && locales+=("$utf8")

for page in qarvel qarlis; do
  warnings=$(groff -ww -man -z "$src/docs/$page.1" 2>&1)
  [ -z "$warnings" ] || fail "groff on $page.1: $warnings"
  for loc in "${locales[@]}"; do
    text=$(LC_ALL=$loc MANWIDTH=80 man -l "$src/docs/$page.1" 2>"$work/err") ||
      fail "man -l $page.1 under $loc: $(cat "$work/err")"
    [ -s "$work/err" ] && fail "man -l $page.1 under $loc: $(cat "$work/err")"
    text=$(sed 's/.\x08//g' <<<"$text")  # overstruck bold, if any
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS FILES SECURITY EXAMPLES "SEE ALSO"; do
      grep -q "^$section" <<<"$text" || fail "$page.1 has no $section"
    done
    # the indented lines of EXAMPLES are the commands; they must be the list
    shown=$(sed -n '/^EXAMPLES/,/^SEE ALSO/p' <<<"$text" |
            sed -n 's/^ \{10,\}//p')
    [ "$shown" = "${examples[$page]}" ] ||
      fail "$page.1 under $loc shows the examples as
$shown
instead of
${examples[$page]}"
  done
done
echo "install and manual pages (${locales[*]}): ok"
