#!/usr/bin/env bash
# The chunk loop of qarvel and qarlis, and a plain copy with the same
# chunks, over outputs that already exist (bench/inplace.cpp): the copies
# and the transform without the page allocation that makes whole runs on a
# virtual machine vary by a factor of two or three. Interleaved rounds,
# fastest and median seconds, transform over copy.
#   bash bench/inplace.sh [SIZE_MIB=1024] [RUNS=7] [DIR=$TMPDIR]
# BUILD and KERNELS as for bench/run.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-1024} runs=${2:-7}
base=${3:-${TMPDIR:-/tmp}}
B=${BUILD:-$root/build-bench}
case $B in /*) ;; *) B=$PWD/$B ;; esac
work=
trap '[ -z "$work" ] || rm -rf -- "$work"' EXIT
work=$(mktemp -d -p "$base" qarvel-inplace.XXXXXX)
cmake -S "$root" -B "$B" -DCMAKE_BUILD_TYPE=Release -DQARVEL_KERNEL_SWITCH=ON >/dev/null
cmake --build "$B" -j"$(nproc)" --target inplace plaincopy measure >/dev/null
kernels=${KERNELS:-$(QARVEL_KERNEL= "$B/bench/plaincopy" info | awk '{ sub(",", "", $2); print $2 }')}
cd "$work"
echo "$(uname -m), $(nproc) processors; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for k in $kernels; do QARVEL_KERNEL=$k "$B/bench/plaincopy" info; done
head -c $((size << 20)) /dev/urandom > plain.bin
# the outputs, written once so that their pages exist
head -c $((2 * size << 20)) /dev/zero > words.bin
"$B/bench/inplace" enc transform plain.bin words.bin
cp plain.bin bytes.bin
one() {  # one LABEL KERNEL ARGS...: "LABEL seconds"
  local label=$1 k=$2; shift 2
  local m; m=$(QARVEL_KERNEL=$k "$B/bench/measure" "$B/bench/inplace" "$@" 2>&1 | tail -n 1)
  set -- $m
  [ "$3" = 0 ] || { echo "inplace $label failed" >&2; exit 1; }
  echo "$label $1"
}
for run in $(seq 1 "$runs"); do
  one "copy L -> 2L" "" enc copy plain.bin words.bin
  for k in $kernels; do one "encrypt [$k]" "$k" enc transform plain.bin words.bin; done
  one "copy 2L -> L" "" dec copy words.bin bytes.bin
  for k in $kernels; do one "restore [$k]" "$k" dec transform words.bin bytes.bin; done
done > times
# the transform must have written the input back
"$B/bench/inplace" enc transform plain.bin words.bin
"$B/bench/inplace" dec transform words.bin bytes.bin
cmp -s plain.bin bytes.bin || { echo "restored bytes differ" >&2; exit 1; }
echo "over $runs runs: fastest (median) seconds; load after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk '
  { s = $NF; $NF = ""; j = substr($0, 1, length($0) - 1); t[j] = t[j] " " s; if (!(j in n)) order[++jobs] = j; n[j]++ }
  END {
    for (j in t) {
      k = split(substr(t[j], 2), v, " ")
      for (a = 1; a <= k; a++) for (b = a + 1; b <= k; b++) if (v[b] < v[a]) { x = v[a]; v[a] = v[b]; v[b] = x }
      lo[j] = v[1]; med[j] = v[int((k + 1) / 2)]
    }
    for (i = 1; i <= jobs; i++) {
      j = order[i]; base = j ~ /^encrypt/ ? "copy L -> 2L" : j ~ /^restore/ ? "copy 2L -> L" : ""
      r = base == "" ? "" : sprintf("over the copy %.2f (%.2f)", lo[j] / lo[base], med[j] / med[base])
      printf "%-22s %7.3f (%7.3f)  %s\n", j, lo[j], med[j], r
    }
  }' times
