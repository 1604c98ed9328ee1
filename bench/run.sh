#!/usr/bin/env bash
# Whole-program benchmark: qarvel and qarlis against a plain copy doing the
# same I/O with the same chunks (read L, write 2L; read 2L, write L) and
# against AES-128-CTR, on one file system; then 10,000 files of 1 KB against
# cp. Prints seconds, ratios and peak memory, and a summary of the fastest
# and the median round. The jobs of a round run one after another
# (interleaved), so a change of load touches them alike.
#   bash bench/run.sh [SIZE_MIB=1024] [RUNS=7] [DIR=$TMPDIR]
# Environment:
#   BUILD=DIR   the Release build to use (default build-bench in the tree;
#               made with QARVEL_KERNEL_SWITCH, so that KERNELS works)
#   KERNELS="generic avx2"   time the programs with each
#               of these kernels (default: the one the processor picks)
#   SMALL=0     leaves out the 10,000 small files
# The files are made in a new directory inside DIR (so DIR chooses the file
# system measured); at the end only that directory goes, and DIR too when
# the script had to make it. What DIR held before is never touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-1024} runs=${2:-7}
base=${3:-${TMPDIR:-/tmp}}
case $base in /*) ;; *) base=$PWD/$base ;; esac  # the script changes directory
B=${BUILD:-$root/build-bench}
case $B in /*) ;; *) B=$PWD/$B ;; esac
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
cmake -S "$root" -B "$B" -DCMAKE_BUILD_TYPE=Release -DQARVEL_KERNEL_SWITCH=ON >/dev/null
cmake --build "$B" -j"$(nproc)" --target qarvel qarlis plaincopy measure >/dev/null
kernels=${KERNELS:-$(QARVEL_KERNEL= "$B/bench/plaincopy" info | awk '{ sub(",", "", $2); print $2 }')}
have_openssl=0; command -v openssl >/dev/null && have_openssl=1

# time CMD...: runs it after a sync and prints "wall-seconds peak-KiB cpu"
# where cpu is "user+system" seconds. PRIME=MiB first writes and removes
# that much in the work directory: on a virtual machine that hands free
# memory back to its host, a job whose output needs more pages than the
# job before it freed waits for the host for them, which alone could make
# a run take three times as long; pages just freed are mostly still there.
time_it() {
  sync
  if [ "${PRIME:-0}" != 0 ]; then
    dd if=/dev/zero of="$work/prime" bs=1M count="$PRIME" status=none
    rm -f "$work/prime"
  fi
  local m; m=$("$B/bench/measure" "$@" 2>&1 >/dev/null | tail -n 1)
  set -- $m
  [ "$3" = 0 ] || { echo "command failed with status $3" >&2; exit 1; }
  echo "$1 $2 $4+$5"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# row RUN JOB SECONDS RATIO PEAK CPU: prints a line and keeps it for the summary
row() {
  printf '%-4s %-28s %9s %9s %10s  %s\n' "$@"
  echo "$1|$2|$3" >> "$work/results"
}
# pair JOB BASE: the summary sets JOB's time over BASE's
pair() { grep -qxF "$1|$2" "$work/pairs" 2>/dev/null || echo "$1|$2" >> "$work/pairs"; }

cd "$work"
echo "$(uname -m), $(nproc) processors; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for k in $kernels; do QARVEL_KERNEL=$k "$B/bench/plaincopy" info; done
echo "making ${size} MiB of random input in $work"
head -c $((size << 20)) /dev/urandom > plain.bin
# each job's output in MiB and a little more (see time_it)
enc_prime=$((2 * size + 8)) dec_prime=$((size + 8))
key=000102030405060708090a0b0c0d0e0f iv=0f0e0d0c0b0a09080706050403020100
ref=
printf '%-4s %-28s %9s %9s %10s  %s\n' run job seconds ratio peak-KiB cpu-user+sys
for run in $(seq 1 "$runs"); do
  read -r t_cpe m_cpe c_cpe < <(PRIME=$enc_prime time_it "$B/bench/plaincopy" enc plain.bin copy.enc)
  rm -f copy.enc
  row "$run" "plain copy L -> 2L" "$t_cpe" "" "$m_cpe" "$c_cpe"
  for k in $kernels; do
    rm -rf "enc-$k"; mkdir "enc-$k"
    read -r t m c < <(cd "enc-$k" && PRIME=$enc_prime QARVEL_KERNEL=$k time_it "$B/qarvel" ../plain.bin benchpass)
    row "$run" "qarvel [$k]" "$t" "$(ratio "$t" "$t_cpe")" "$m" "$c"
    pair "qarvel [$k]" "plain copy L -> 2L"
    # every kernel writes the same file (but the date in the header)
    if [ -z "$ref" ]; then
      mv "enc-$k/plain.QVL" ref.QVL; ref=ref.QVL
    else
      cmp -s -i 328 "enc-$k/plain.QVL" ref.QVL || { echo "qarvel [$k] wrote another file" >&2; exit 1; }
    fi
    rm -rf "enc-$k"
  done
  read -r t_cpd m_cpd c_cpd < <(PRIME=$dec_prime time_it "$B/bench/plaincopy" dec ref.QVL copy.dec)
  rm -f copy.dec
  row "$run" "plain copy 2L -> L" "$t_cpd" "" "$m_cpd" "$c_cpd"
  for k in $kernels; do
    rm -rf "dec-$k"; mkdir "dec-$k"
    read -r t m c < <(cd "dec-$k" && PRIME=$dec_prime QARVEL_KERNEL=$k time_it "$B/qarlis" ../ref.QVL benchpass)
    row "$run" "qarlis [$k]" "$t" "$(ratio "$t" "$t_cpd")" "$m" "$c"
    pair "qarlis [$k]" "plain copy 2L -> L"
    cmp -s plain.bin "dec-$k/plain.bin" || { echo "qarlis [$k]: restored file differs" >&2; exit 1; }
    rm -rf "dec-$k"
  done
  if [ $have_openssl = 1 ]; then
    read -r t m c < <(PRIME=$dec_prime time_it openssl enc -aes-128-ctr -K $key -iv $iv -in plain.bin -out aes.enc)
    row "$run" "openssl aes-128-ctr enc" "$t" "" "$m" "$c"
    read -r t m c < <(PRIME=$dec_prime time_it openssl enc -d -aes-128-ctr -K $key -iv $iv -in aes.enc -out aes.dec)
    row "$run" "openssl aes-128-ctr dec" "$t" "" "$m" "$c"
    rm -f aes.enc aes.dec
    for k in $kernels; do
      pair "qarvel [$k]" "openssl aes-128-ctr enc"
      pair "qarlis [$k]" "openssl aes-128-ctr dec"
    done
  fi
done
echo "(ratio: the program's time over the plain copy's in the same round)"
rm -f plain.bin ref.QVL

if [ "${SMALL:-1}" != 0 ]; then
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
    pair "qarvel 10,000 files" "cp 10,000 files"
    pair "qarlis 10,000 files" "cp 10,000 files"
  done
  echo "(ratio: over cp; goal <= 2)"
fi

# The kernel's share of these runs varies from run to run on a busy or
# virtual machine far more than the transform costs, so the summary sets
# the fastest and the middle run of each job side by side; and, since a
# slow spell touches the jobs of one round alike, the ratios taken round
# by round: their median and their range.
echo
echo "summary over $runs runs: fastest (median) seconds; load after: $(cut -d' ' -f1-3 /proc/loadavg)"
for k in $kernels; do QARVEL_KERNEL=$k "$B/bench/plaincopy" info; done
awk -F'|' '
  function sort(v, k,   a, b, x) {
    for (a = 1; a <= k; a++) for (b = a + 1; b <= k; b++) if (v[b] < v[a]) { x = v[a]; v[a] = v[b]; v[b] = x }
  }
  FNR == NR {
    t[$2] = t[$2] " " $3; s[$2, $1] = $3; rounds[$1] = 1
    if (!($2 in n)) order[++jobs] = $2; n[$2]++; next
  }
  { over[$1] = over[$1] "|" $2 }
  END {
    for (j in t) {
      k = split(substr(t[j], 2), v, " ")
      sort(v, k)
      lo[j] = v[1]; med[j] = v[int((k + 1) / 2)]
    }
    for (i = 1; i <= jobs; i++) {
      j = order[i]
      printf "%-28s %7.3f (%7.3f)\n", j, lo[j], med[j]
      m = split(substr(over[j], 2), bases, "|")
      for (b = 1; b <= m; b++) {
        base = bases[b]; k = 0; delete r
        for (run in rounds)
          if ((j, run) in s && (base, run) in s && s[base, run] > 0) r[++k] = s[j, run] / s[base, run]
        sort(r, k)
        printf "    over %-24s %5.2f (%5.2f)   round by round: median %.2f, %.2f to %.2f\n", base,
               lo[j] / lo[base], med[j] / med[base], r[int((k + 1) / 2)], r[1], r[k]
      }
    }
  }' "$work/results" "$work/pairs"
