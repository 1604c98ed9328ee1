#!/usr/bin/env bash
# Builds both programs, encrypts the shipped sample in a scratch directory,
# restores it in another and shows that the two are the same.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
echo "building qarvel and qarlis in $root/build (quiet; a minute or so the first time)..."
# the release preset of CMakePresets.json, as README builds by hand
(cd "$root" && cmake --preset release >/dev/null &&
   cmake --build --preset release -j"$(nproc)" --target qarvel qarlis >/dev/null)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/plain" "$work/restored"
cp "$root/samples/ADDRESS.TXT" "$work/plain/"
cd "$work/plain"
echo "\$ qarvel ADDRESS.TXT lovelace"
"$root/build/qarvel" ADDRESS.TXT lovelace; echo
echo "\$ od -A d -t x1 ADDRESS.QVL | head -3   # the start of the encrypted file"
od -A d -t x1 ADDRESS.QVL | head -3
cd "$work/restored"
echo "\$ qarlis ../plain/ADDRESS lovelace"
"$root/build/qarlis" ../plain/ADDRESS lovelace; echo
echo "\$ cmp ADDRESS.TXT $root/samples/ADDRESS.TXT"
cmp ADDRESS.TXT "$root/samples/ADDRESS.TXT"
echo "the restored file equals the original"
