#!/usr/bin/env bash
# Whole-program benchmark: qarvel and qarlis against a plain copy doing the
# same I/O (read L, write 2L; read 2L, write L) and against AES-128-CTR, on
# one file system; then 10,000 files of 1 KB against cp. Prints seconds,
# ratios and peak memory.
#   bash bench/run.sh [SIZE_MIB=1024] [RUNS=3] [DIR=$TMPDIR]
# The files are made in a new directory inside DIR (so DIR chooses the file
# system measured); at the end only that directory goes, and DIR too when
# the script had to make it. What DIR held before is never touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-1024} runs=${2:-3}
base=${3:-${TMPDIR:-/tmp}}
case $base in /*) ;; *) base=$PWD/$base ;; esac  # the script changes directory
made_base=0 work=
cleanup() {
  [ -z "$work" ] || rm -rf -- "$work"
  # rmdir, not rm -r: whatever someone else put there meanwhile stays
  [ "$made_base" = 0 ] || rmdir -- "$base" 2>/dev/null || true
}
trap cleanup EXIT
if [ ! -d "$base" ]; then
  mkdir -- "$base"
  made_base=1
fi
work=$(mktemp -d -p "$base" qarvel-bench.XXXXXX)
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target qarvel qarlis plaincopy measure >/dev/null
B=$root/build
have_openssl=0; command -v openssl >/dev/null && have_openssl=1

# time CMD...: runs it after a sync and prints "wall-seconds peak-KiB cpu"
# where cpu is "user+system" seconds
time_it() {
  sync
  local m; m=$("$B/bench/measure" "$@" 2>&1 >/dev/null | tail -n 1)
  set -- $m
  [ "$3" = 0 ] || { echo "command failed with status $3" >&2; exit 1; }
  echo "$1 $2 $4+$5"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# row RUN JOB SECONDS RATIO PEAK CPU: prints a line and keeps it for the summary
row() {
  printf '%-4s %-26s %9s %9s %10s  %s\n' "$@"
  echo "$2|$3" >> "$work/results"
}

cd "$work"
mkdir -p enc dec
echo "making ${size} MiB of random input in $work"
head -c $((size << 20)) /dev/urandom > plain.bin
key=000102030405060708090a0b0c0d0e0f iv=0f0e0d0c0b0a09080706050403020100
printf '%-4s %-26s %9s %9s %10s  %s\n' run job seconds ratio peak-KiB cpu-user+sys
for run in $(seq 1 "$runs"); do
  rm -f enc/* dec/* copy.* aes.*
  read -r t_enc m_enc c_enc < <(cd enc && time_it "$B/qarvel" ../plain.bin benchpass)
  read -r t_cpe m_cpe c_cpe < <(time_it "$B/bench/plaincopy" enc plain.bin copy.enc)
  read -r t_dec m_dec c_dec < <(cd dec && time_it "$B/qarlis" ../enc/plain.QVL benchpass)
  read -r t_cpd m_cpd c_cpd < <(time_it "$B/bench/plaincopy" dec enc/plain.QVL copy.dec)
  cmp -s plain.bin dec/plain.bin || { echo "restored file differs" >&2; exit 1; }
  row "$run" "qarvel (encrypt)" "$t_enc" "" "$m_enc" "$c_enc"
  row "$run" "plain copy L -> 2L" "$t_cpe" "$(ratio "$t_enc" "$t_cpe")" "$m_cpe" "$c_cpe"
  if [ $have_openssl = 1 ]; then
    read -r t_aes m_aes c_aes < <(time_it openssl enc -aes-128-ctr -K $key -iv $iv -in plain.bin -out aes.enc)
    read -r t_aesd m_aesd c_aesd < <(time_it openssl enc -d -aes-128-ctr -K $key -iv $iv -in aes.enc -out aes.dec)
    row "$run" "openssl aes-128-ctr enc" "$t_aes" "$(ratio "$t_enc" "$t_aes")" "$m_aes" "$c_aes"
  fi
  row "$run" "qarlis (decrypt)" "$t_dec" "" "$m_dec" "$c_dec"
  row "$run" "plain copy 2L -> L" "$t_cpd" "$(ratio "$t_dec" "$t_cpd")" "$m_cpd" "$c_cpd"
  if [ $have_openssl = 1 ]; then
    row "$run" "openssl aes-128-ctr dec" "$t_aesd" "$(ratio "$t_dec" "$t_aesd")" "$m_aesd" "$c_aesd"
  fi
done
echo "(ratio: qarvel or qarlis time over the line's time; goals: copy <= 1.15 / 1.10, openssl <= 1.00)"
rm -rf enc dec copy.* aes.* plain.bin

echo "10,000 files of 1 KB"
mkdir small small-qvl small-cp small-back
head -c $((10000 * 1024)) /dev/urandom | split -b 1024 -a 4 -d - small/f
for run in $(seq 1 "$runs"); do
  rm -f small-qvl/* small-cp/* small-back/*
  read -r t_q m_q c_q < <(cd small-qvl && time_it "$B/qarvel" '../small/*' benchpass)
  read -r t_cp m_cp c_cp < <(time_it sh -c 'cp small/* small-cp/')
  read -r t_l m_l c_l < <(cd small-back && time_it "$B/qarlis" '../small-qvl/*' benchpass)
  row "$run" "qarvel 10,000 files" "$t_q" "$(ratio "$t_q" "$t_cp")" "$m_q" "$c_q"
  row "$run" "qarlis 10,000 files" "$t_l" "$(ratio "$t_l" "$t_cp")" "$m_l" "$c_l"
  row "$run" "cp 10,000 files" "$t_cp" "" "$m_cp" "$c_cp"
done
echo "(ratio: over cp; goal <= 2)"

# The kernel's share of these runs varies from run to run on a busy or
# virtual machine far more than the transform costs, so the summary sets
# the fastest and the middle run of each job side by side.
echo
echo "summary over $runs runs: fastest (median) seconds, and the ratios of those"
awk -F'|' '
  { t[$1] = t[$1] " " $2; n[$1]++ }
  END {
    for (j in t) {
      k = split(substr(t[j], 2), v, " ")
      for (a = 1; a <= k; a++) for (b = a + 1; b <= k; b++) if (v[b] < v[a]) { x = v[a]; v[a] = v[b]; v[b] = x }
      lo[j] = v[1]; med[j] = v[int((k + 1) / 2)]
    }
    split("qarvel (encrypt)|plain copy L -> 2L|openssl aes-128-ctr enc|qarlis (decrypt)|plain copy 2L -> L|openssl aes-128-ctr dec|qarvel 10,000 files|qarlis 10,000 files|cp 10,000 files", order, "|")
    for (i = 1; i <= 9; i++) {
      j = order[i]; if (!(j in lo)) continue
      base = (i == 2 || i == 3) ? "qarvel (encrypt)" : (i == 5 || i == 6) ? "qarlis (decrypt)" : ""
      if (j ~ /files/ && j !~ /^cp/) { r = sprintf("%.2f (%.2f) over cp", lo[j] / lo["cp 10,000 files"], med[j] / med["cp 10,000 files"]) }
      else if (base != "") { r = sprintf("%s over this: %.2f (%.2f)", substr(base, 1, 6), lo[base] / lo[j], med[base] / med[j]) }
      else r = ""
      printf "%-26s %7.3f (%7.3f)  %s\n", j, lo[j], med[j], r
    }
  }' "$work/results"
