#!/usr/bin/env bash
# Whole-program benchmark: qarvel and qarlis against a plain copy doing the
# same I/O with the same chunks (read L, write 2L; read 2L, write L) and
# against AES-128-CTR, on one file system; then 10,000 files of 1 KB against
# cp. Then the same on a real file system with every job followed by a
# sync of that file system, counted in the job's time, since the programs
# sync their outputs before they end with status 0 and a copy gets the
# same promise only from a sync: one file, 10,000 new outputs, and 10,000
# outputs that each replace an existing one; and these again on a FUSE
# mount of the same volume (bindfs), where a sync of the mount reaches
# nothing and every output is synced on its own. Prints seconds, ratios and
# peak memory, and a summary of the fastest and the median round. The
# jobs of a round run one after another (interleaved), so a change of
# load touches them alike.
#   bash bench/run.sh [SIZE_MIB=1024] [RUNS=7] [DIR=$TMPDIR]
# Environment:
#   BUILD=DIR   the Release build to use (default build-bench in the tree;
#               made with QARVEL_KERNEL_SWITCH, so that KERNELS works)
#   KERNELS="generic avx2"   time the programs with each
#               of these kernels (default: the one the processor picks)
#   SMALL=0     leaves out the 10,000 small files
#   DURABLE=0   leaves out the synced jobs; DURABLE=only runs nothing else
#   LOOP=0      runs the synced jobs in DIR even as root (see below)
#   FUSE=0      leaves out the synced jobs on FUSE (which need the loop
#               image, bindfs and /dev/fuse)
#   IMAGE_DIR=DIR   where the file system image goes (default /var/tmp)
#   SYNCED_RUNS=N   rounds of the synced jobs (default RUNS, at most 5:
#               a sync of 2 GiB takes seconds)
#   REPLACE_RUNS=N  of those, the rounds that also replace 10,000 outputs
#               (default 3: each takes 10 to 20 seconds, a sync a file)
#   BASELINE=TREE   another source tree (a worktree of an older commit):
#               its qarvel and qarlis are built in TREE/build-bench and
#               timed beside these in the synced jobs, as "old"
# The synced jobs run, as root, on an ext4 image on a loop device with
# direct I/O, so that a sync reaches the disk rather than the page cache
# of this machine; otherwise in DIR. The image is removed at the end.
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
made_base=0 work= mnt= loopdev= image= fuse_mnt=
cleanup() {
  cd /
  # bindfs over the volume, which holds it busy
  if [ -n "$fuse_mnt" ] && mountpoint -q "$fuse_mnt"; then
    umount "$fuse_mnt" 2>/dev/null || umount -l "$fuse_mnt" || echo "could not unmount $fuse_mnt" >&2
  fi
  # the image first: its mount point is inside the work directory
  if [ -n "$mnt" ] && mountpoint -q "$mnt"; then
    # a job stopped with the script may still be ending inside it; at the
    # last, detached now and released when the job ends (so is the loop
    # device, whose detach then waits for that too)
    local tries=0
    until umount "$mnt" 2>/dev/null; do
      tries=$((tries + 1))
      if [ $tries -ge 20 ]; then
        umount -l "$mnt" || echo "could not unmount $mnt" >&2
        break
      fi
      sleep 0.5
    done
  fi
  [ -z "$loopdev" ] || losetup -d "$loopdev" || echo "could not detach $loopdev" >&2
  [ -z "$image" ] || rm -f -- "$image"
  [ -z "$work" ] || rm -rf -- "$work"
  # rmdir, not rm -r: whatever someone else put there meanwhile stays
  [ "$made_base" = 0 ] || rmdir -- "$base" 2>/dev/null || true
}
trap cleanup EXIT
# a signal ends the script through exit, so the clean-up runs
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
if [ ! -d "$base" ]; then
  mkdir -- "$base"
  made_base=1
fi
work=$(mktemp -d -p "$base" qarvel-bench.XXXXXX)
cmake -S "$root" -B "$B" -DCMAKE_BUILD_TYPE=Release -DQARVEL_KERNEL_SWITCH=ON >/dev/null
cmake --build "$B" -j"$(nproc)" --target qarvel qarlis plaincopy measure >/dev/null
durable=${DURABLE:-1}
baseline=${BASELINE:-}
if [ "$durable" != 0 ] && [ -n "$baseline" ]; then
  case $baseline in /*) ;; *) baseline=$PWD/$baseline ;; esac
  cmake -S "$baseline" -B "$baseline/build-bench" -DCMAKE_BUILD_TYPE=Release -DQARVEL_KERNEL_SWITCH=ON >/dev/null
  cmake --build "$baseline/build-bench" -j"$(nproc)" --target qarvel qarlis >/dev/null
fi
kernels=${KERNELS:-$(QARVEL_KERNEL= "$B/bench/plaincopy" info | awk '{ sub(",", "", $2); print $2 }')}
have_openssl=0; command -v openssl >/dev/null && have_openssl=1

# time CMD...: runs it after a sync and prints "wall-seconds peak-KiB cpu"
# where cpu is "user+system" seconds. PRIME=MiB first writes and removes
# that much in PRIME_DIR (default the work directory): on a virtual
# machine that hands free memory back to its host, a job whose output
# needs more pages than the job before it freed waits for the host for
# them, which alone could make a run take three times as long; pages just
# freed are mostly still there. SYNC=PATH syncs the file system of PATH
# when the command has ended, counted in the time; cpu then ends in
# ",sync=SECONDS", the sync's share.
time_it() {
  sync
  if [ "${PRIME:-0}" != 0 ]; then
    dd if=/dev/zero of="${PRIME_DIR:-$work}/prime" bs=1M count="$PRIME" status=none
    rm -f "${PRIME_DIR:-$work}/prime"
  fi
  local m
  if ! "$B/bench/measure" ${SYNC:+-f "$SYNC"} "$@" 2>"$work/measure.err" >/dev/null; then
    tail -n 3 "$work/measure.err" >&2
    exit 1
  fi
  m=$(tail -n 1 "$work/measure.err")
  set -- $m
  [ "$3" = 0 ] || { echo "command failed with status $3: $(tail -n 3 "$work/measure.err")" >&2; exit 1; }
  if [ -n "${SYNC:-}" ]; then echo "$1 $2 $4+$5,sync=$6"; else echo "$1 $2 $4+$5"; fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# row RUN JOB SECONDS RATIO PEAK CPU: prints a line and keeps it for the summary
row() {
  printf '%-4s %-34s %9s %9s %10s  %s\n' "$@"
  echo "$1|$2|$3" >> "$work/results"
}
# pair JOB BASE [GOAL]: the summary sets JOB's time over BASE's, and says
# whether the ratio, taken round by round, has a median within GOAL
pair() { grep -qxF "$1|$2|${3:-}" "$work/pairs" 2>/dev/null || echo "$1|$2|${3:-}" >> "$work/pairs"; }

cd "$work"
echo "$(uname -m), $(nproc) processors; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for k in $kernels; do QARVEL_KERNEL=$k "$B/bench/plaincopy" info; done
# each job's output in MiB and a little more (see time_it)
enc_prime=$((2 * size + 8)) dec_prime=$((size + 8))
if [ "$durable" != only ]; then
  echo "making ${size} MiB of random input in $work"
  head -c $((size << 20)) /dev/urandom > plain.bin
  key=000102030405060708090a0b0c0d0e0f iv=0f0e0d0c0b0a09080706050403020100
  ref=
  printf '%-4s %-34s %9s %9s %10s  %s\n' run job seconds ratio peak-KiB cpu-user+sys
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
      pair "qarvel 10,000 files" "cp 10,000 files" 2
      pair "qarlis 10,000 files" "cp 10,000 files"
    done
    echo "(ratio: over cp; goal <= 2)"
  fi
fi

if [ "$durable" != 0 ]; then
  # The synced jobs. A sync reaches the disk only when nothing between
  # the file system and the disk keeps the data in memory: a loop device
  # with direct I/O writes the image's blocks straight to the file that
  # holds it, past this machine's page cache.
  if [ "${LOOP:-1}" != 0 ] && [ "$(id -u)" = 0 ]; then
    # the input, the reference output and one job's output (5 x SIZE), the
    # small files and their outputs, and ext4's own
    image_mib=$((5 * size + 1536))
    image_dir=${IMAGE_DIR:-/var/tmp}
    free_mib=$(df -Pm "$image_dir" | awk 'NR == 2 { print $4 }')
    if [ "$free_mib" -lt $((image_mib + 1024)) ]; then
      echo "$image_dir has $free_mib MiB free, the image needs $image_mib and some room: give IMAGE_DIR, or LOOP=0" >&2
      exit 1
    fi
    image=$(mktemp -p "$image_dir" qarvel-bench.XXXXXX.img)
    # allocated now, so that no round pays the host file system for it
    fallocate -l "${image_mib}M" "$image" 2>/dev/null || truncate -s "${image_mib}M" "$image"
    mkfs.ext4 -q -F "$image"
    loopdev=$(losetup -f --show --direct-io=on "$image")
    mnt=$work/mnt
    mkdir "$mnt"
    mount "$loopdev" "$mnt"
    d=$mnt
    dio=off
    [ "$(cat "/sys/block/${loopdev#/dev/}/loop/dio" 2>/dev/null)" != 1 ] || dio=on
    where="ext4 on $loopdev (direct I/O $dio; image of $image_mib MiB in $image_dir)"
  else
    d=$work/synced
    mkdir "$d"
    where="the file system of $base ($(stat -f -c %T "$base"))"
  fi
  # the same jobs on FUSE: bindfs over the same volume, where a sync of
  # the FUSE mount reaches nothing and every output is synced on its own;
  # each job there still ends with a sync of the volume below
  fuse_where=
  if [ "${FUSE:-1}" != 0 ] && [ -n "$loopdev" ]; then
    if command -v bindfs >/dev/null && [ -c /dev/fuse ]; then
      fuse_mnt=$work/fuse
      mkdir "$fuse_mnt"
      bindfs "$mnt" "$fuse_mnt" || { echo "bindfs failed: give FUSE=0" >&2; exit 1; }
      fuse_where="bindfs $(bindfs --version 2>/dev/null | head -n 1 | awk '{ print $2 }') over that ext4"
    else
      echo "no bindfs or /dev/fuse: the FUSE jobs are left out (apt-get install bindfs)"
    fi
  fi
  # pages for the outputs are made ready on a tmpfs where there is one,
  # so that priming writes nothing to the disk measured
  prime_dir=$work
  [ "$(stat -f -c %T /dev/shm 2>/dev/null)" != tmpfs ] || [ ! -w /dev/shm ] || prime_dir=/dev/shm
  synced_runs=${SYNCED_RUNS:-$((runs < 5 ? runs : 5))}
  versions=new
  [ -z "$baseline" ] || versions="new old"
  places=synced
  [ -z "$fuse_where" ] || places="synced fuse"
  # prog VERSION NAME: the program of that build
  prog() { if [ "$1" = new ]; then echo "$B/$2"; else echo "$baseline/build-bench/$2"; fi; }
  # job VERSION TEXT: the job's name in the table and the summary, on the
  # file system in hand ($place: synced for ext4, fuse)
  job() { if [ "$1" = new ]; then echo "$place $2"; else echo "$place old $2"; fi; }
  # synced JOB...: time_it with the sync of the measured file system (for
  # FUSE, the volume below: a sync of the mount does nothing)
  synced() { SYNC=$d PRIME_DIR=$prime_dir time_it "$@"; }
  # the directory the jobs of a place run in: the same files either way
  at() { if [ "$1" = fuse ]; then echo "$fuse_mnt"; else echo "$d"; fi; }
  # goal PLACE RATIO: the issue's goals hold for ext4; FUSE is shown beside
  goal() { [ "$1" != synced ] || echo "$2"; }

  echo
  echo "synced: each job below ends with a sync of $where, counted in its time"
  [ -z "$fuse_where" ] || echo "fuse: the same jobs on $fuse_where (each output synced on its own), then the same sync"
  [ -z "$baseline" ] || echo "old: $baseline, $(git -C "$baseline" log -1 --format='%h %s' 2>/dev/null | cut -c1-60)"
  cd "$d"
  echo "making ${size} MiB of random input and 10,000 files of 1 KB in $d"
  head -c $((size << 20)) /dev/urandom > plain.bin
  mkdir small
  head -c $((10000 * 1024)) /dev/urandom | split -b 1024 -a 4 -d - small/f
  # an answer for every prompt, y and a line end, as from "yes |"
  awk 'BEGIN { for (i = 0; i < 10000; i++) print "y" }' > answers
  ref=
  printf '%-4s %-34s %9s %9s %10s  %s\n' run job seconds ratio peak-KiB cpu-user+sys
  for run in $(seq 1 "$synced_runs"); do
    for place in $places; do
      cd "$(at $place)"
      read -r t_cpe m c < <(PRIME=$enc_prime synced "$B/bench/plaincopy" enc plain.bin copy.enc)
      rm -f "$d/copy.enc"
      row "$run" "$place copy L -> 2L" "$t_cpe" "" "$m" "$c"
      for v in $versions; do
        rm -rf "$d/enc"; mkdir enc
        read -r t m c < <(cd enc && PRIME=$enc_prime synced "$(prog $v qarvel)" ../plain.bin benchpass)
        row "$run" "$(job $v qarvel)" "$t" "$(ratio "$t" "$t_cpe")" "$m" "$c"
        pair "$(job $v qarvel)" "$place copy L -> 2L" "$(goal $place 1.1)"
        # compared in the first round only: a compare reads 4 GiB a time
        if [ -z "$ref" ]; then
          mv "$d/enc/plain.QVL" "$d/ref.QVL"; ref=ref.QVL
        elif [ "$run" = 1 ]; then
          cmp -s -i 328 "$d/enc/plain.QVL" "$d/ref.QVL" || { echo "$(job $v qarvel) wrote another file" >&2; exit 1; }
        fi
        rm -rf "$d/enc"
      done
      read -r t_cpd m c < <(PRIME=$dec_prime synced "$B/bench/plaincopy" dec ref.QVL copy.dec)
      rm -f "$d/copy.dec"
      row "$run" "$place copy 2L -> L" "$t_cpd" "" "$m" "$c"
      for v in $versions; do
        rm -rf "$d/dec"; mkdir dec
        read -r t m c < <(cd dec && PRIME=$dec_prime synced "$(prog $v qarlis)" ../ref.QVL benchpass)
        row "$run" "$(job $v qarlis)" "$t" "$(ratio "$t" "$t_cpd")" "$m" "$c"
        pair "$(job $v qarlis)" "$place copy 2L -> L" "$(goal $place 1.1)"
        if [ "$run" = 1 ]; then
          cmp -s "$d/plain.bin" "$d/dec/plain.bin" || { echo "$(job $v qarlis): restored file differs" >&2; exit 1; }
        fi
        rm -rf "$d/dec"
      done
      if [ -n "$baseline" ]; then
        pair "$place qarvel" "$place old qarvel"
        pair "$place qarlis" "$place old qarlis"
      fi
    done
  done
  echo "(ratio: over the copy with the same I/O on the same file system; goal on ext4 <= 1.1; $SECONDS s so far)"
  cd "$d"
  rm -f plain.bin ref.QVL

  if [ "${SMALL:-1}" != 0 ]; then
    replace_runs=${REPLACE_RUNS:-3}
    echo "10,000 files of 1 KB: new outputs in every round; in the first $replace_runs, then each output replaced (y to every prompt)"
    for run in $(seq 1 "$synced_runs"); do
      for place in $places; do
        cd "$(at $place)"
        rm -rf "$d/s-cp"; mkdir s-cp
        read -r t_cp m c < <(synced sh -c 'cp small/* s-cp/')
        row "$run" "$place cp 10,000 files" "$t_cp" "" "$m" "$c"
        for v in $versions; do
          rm -rf "$d/s-$v" "$d/s-$v-back"; mkdir "s-$v" "s-$v-back"
          read -r t m c < <(cd "s-$v" && synced "$(prog $v qarvel)" '../small/*' benchpass)
          row "$run" "$(job $v "qarvel 10,000 new")" "$t" "$(ratio "$t" "$t_cp")" "$m" "$c"
          pair "$(job $v "qarvel 10,000 new")" "$place cp 10,000 files" "$(goal $place 1.5)"
          read -r t m c < <(cd "s-$v-back" && synced "$(prog $v qarlis)" "../s-$v/*" benchpass)
          row "$run" "$(job $v "qarlis 10,000 new")" "$t" "$(ratio "$t" "$t_cp")" "$m" "$c"
          pair "$(job $v "qarlis 10,000 new")" "$place cp 10,000 files"
          [ "$(find "$d/s-$v-back" -type f | wc -l)" = 10000 ] || { echo "$(job $v qarlis): not 10,000 files restored" >&2; exit 1; }
        done
        [ -z "$baseline" ] || pair "$place qarvel 10,000 new" "$place old qarvel 10,000 new"
        [ "$run" -le "$replace_runs" ] || continue
        for v in $versions; do
          touch "$d/stamp-$v"
          read -r t m c < <(cd "s-$v" && synced "$(prog $v qarvel)" '../small/*' benchpass < ../answers)
          row "$run" "$(job $v "qarvel 10,000 replaced")" "$t" "$(ratio "$t" "$t_cp")" "$m" "$c"
          pair "$(job $v "qarvel 10,000 replaced")" "$(job $v "qarvel 10,000 new")" "$(goal $place 2)"
          [ "$(find "$d/s-$v" -name '*.QVL' -newer "$d/stamp-$v" | wc -l)" = 10000 ] ||
            { echo "$(job $v qarvel): not every output replaced" >&2; exit 1; }
        done
        [ -z "$baseline" ] || pair "$place qarvel 10,000 replaced" "$place old qarvel 10,000 replaced"
      done
    done
    echo "(ratio: over cp with its sync; goals on ext4: qarvel's new outputs <= 1.5 over cp, replaced <= 2 over new; $SECONDS s so far)"
  fi
  cd "$work"
fi

# The kernel's share of these runs varies from run to run on a busy or
# virtual machine far more than the transform costs, so the summary sets
# the fastest and the middle run of each job side by side; and, since a
# slow spell touches the jobs of one round alike, the ratios taken round
# by round: their median and their range. Where a pair has a goal, it is
# met when that median is within it. Jobs over 10,000 files also show the
# time per file, and what one costs a file more than the other (medians).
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
  { over[$1] = over[$1] "|" $2; goal[$1, $2] = $3 }
  END {
    nrounds = 0
    for (run in rounds) nrounds++
    for (j in t) {
      k = split(substr(t[j], 2), v, " ")
      sort(v, k)
      lo[j] = v[1]; med[j] = v[int((k + 1) / 2)]
    }
    for (i = 1; i <= jobs; i++) {
      j = order[i]
      printf "%-34s %7.3f (%7.3f)", j, lo[j], med[j]
      if (n[j] < nrounds) printf "   %d runs", n[j]
      printf "\n"
      if (j ~ /10,000/)
        printf "    per file %.3f ms (%.3f ms)\n", lo[j] / 10, med[j] / 10
      m = split(substr(over[j], 2), bases, "|")
      for (b = 1; b <= m; b++) {
        base = bases[b]; k = 0; delete r
        for (run in rounds)
          if ((j, run) in s && (base, run) in s && s[base, run] > 0) r[++k] = s[j, run] / s[base, run]
        sort(r, k)
        printf "    over %-34s %5.2f (%5.2f)   round by round: median %.2f, %.2f to %.2f", base,
               lo[j] / lo[base], med[j] / med[base], r[int((k + 1) / 2)], r[1], r[k]
        if (j ~ /10,000/ && base ~ /10,000/)
          printf "; %+.3f ms a file", (med[j] - med[base]) / 10
        g = goal[j, base]
        if (g != "")
          printf "; goal <= %s %s", g, r[int((k + 1) / 2)] <= g + 0 ? "met" : "MISSED"
        printf "\n"
      }
    }
  }' "$work/results" "$work/pairs"
