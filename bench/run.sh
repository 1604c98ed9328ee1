#!/usr/bin/env bash
# Whole-program benchmark: qarvel and qarlis against a plain copy doing the
# same I/O (read L, write 2L; read 2L, write L) and against AES-128-CTR, on
# one file system; then 10,000 files of 1 KB against cp. Prints seconds,
# ratios and peak memory.
#   bash bench/run.sh [SIZE_MIB=1024] [RUNS=3] [DIR=a new directory in $TMPDIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-1024} runs=${2:-3}
work=${3:-$(mktemp -d -p "${TMPDIR:-/tmp}" qarvel-bench.XXXXXX)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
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
  printf '%-4s %-26s %9s %9s %10s  %s\n' "$run" "qarvel (encrypt)" "$t_enc" "" "$m_enc" "$c_enc"
  printf '%-4s %-26s %9s %9s %10s  %s\n' "$run" "plain copy L -> 2L" "$t_cpe" "$(ratio "$t_enc" "$t_cpe")" "$m_cpe" "$c_cpe"
  if [ $have_openssl = 1 ]; then
    read -r t_aes m_aes c_aes < <(time_it openssl enc -aes-128-ctr -K $key -iv $iv -in plain.bin -out aes.enc)
    read -r t_aesd m_aesd c_aesd < <(time_it openssl enc -d -aes-128-ctr -K $key -iv $iv -in aes.enc -out aes.dec)
    printf '%-4s %-26s %9s %9s %10s  %s\n' "$run" "openssl aes-128-ctr enc" "$t_aes" "$(ratio "$t_enc" "$t_aes")" "$m_aes" "$c_aes"
  fi
  printf '%-4s %-26s %9s %9s %10s  %s\n' "$run" "qarlis (decrypt)" "$t_dec" "" "$m_dec" "$c_dec"
  printf '%-4s %-26s %9s %9s %10s  %s\n' "$run" "plain copy 2L -> L" "$t_cpd" "$(ratio "$t_dec" "$t_cpd")" "$m_cpd" "$c_cpd"
  if [ $have_openssl = 1 ]; then
    printf '%-4s %-26s %9s %9s %10s  %s\n' "$run" "openssl aes-128-ctr dec" "$t_aesd" "$(ratio "$t_dec" "$t_aesd")" "$m_aesd" "$c_aesd"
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
  printf '%-4s %-26s %9s %9s %10s  %s\n' "$run" "qarvel 10,000 files" "$t_q" "$(ratio "$t_q" "$t_cp")" "$m_q" "$c_q"
  printf '%-4s %-26s %9s %9s %10s  %s\n' "$run" "qarlis 10,000 files" "$t_l" "$(ratio "$t_l" "$t_cp")" "$m_l" "$c_l"
  printf '%-4s %-26s %9s %9s %10s  %s\n' "$run" "cp 10,000 files" "$t_cp" "" "$m_cp" "$c_cp"
done
echo "(ratio: over cp; goal <= 2)"
