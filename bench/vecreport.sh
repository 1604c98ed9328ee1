#!/usr/bin/env bash
# Which loops of the generic kernels GCC vectorises, for x86-64 and, when
# its cross compiler is here (apt-get install g++-aarch64-linux-gnu), for
# aarch64: the lines of -fopt-info-vec for encode_blocks_generic and
# decode_blocks_generic, compiled as the Release build compiles them.
#   bash bench/vecreport.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
src=$root/common/cipher.cpp
# the first line of each routine's block loop
enc=$(grep -n 'void encode_blocks_generic' "$src" | cut -d: -f1)
dec=$(grep -n 'void decode_blocks_generic' "$src" | cut -d: -f1)
loop_after() { awk -v from="$1" 'NR > from && /for \(size_t b = 0;/ { print NR; exit }' "$src"; }
enc_loop=$(loop_after "$enc") dec_loop=$(loop_after "$dec")
status=0
for cxx in g++ aarch64-linux-gnu-g++; do
  if ! command -v "$cxx" >/dev/null; then
    echo "$cxx: not installed, skipped"
    continue
  fi
  echo "== $cxx"
  report=$("$cxx" -std=c++20 -O3 -DNDEBUG -I"$root/common" -I"$root/host" -c "$src" \
             -o /dev/null -fopt-info-vec-optimized 2>&1)
  for what in "encode $enc_loop" "decode $dec_loop"; do
    set -- $what
    lines=$(grep "cipher.cpp:$2:" <<<"$report" || true)
    if grep -q 'loop vectorized' <<<"$lines"; then
      echo "$1 (line $2):"; sed 's/^/  /' <<<"$lines"
    else
      echo "$1 (line $2): NOT vectorised"; status=1
    fi
  done
done
exit $status
