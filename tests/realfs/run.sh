#!/usr/bin/env bash
# Copies of a real disk taken as a power cut would leave it. An ext4 volume
# on a loop device with direct I/O, whose image lives on an XFS file system
# of its own, so that a reflink gives an instant copy of what the volume
# has written to its device and nothing of what is still in memory.
#   1. bindfs (FUSE) over the volume: both programs write new outputs,
#      then replace as many; a copy taken right after status 0 must hold
#      every output, complete and correct.
#   2. straight on ext4, with another process syncing its own file on the
#      volume every 20-50 ms (so journal commits come mid-run): runs of
#      both programs, new and replaced outputs, one after another, and
#      copies taken meanwhile, each soon after a commit. No name in a copy may stand over missing or
#      partial data: an output there is the whole new one (or, replaced,
#      still the old file), and every run that had ended with status 0
#      before the copy is in it whole.
#   bash tests/realfs/run.sh QARVEL QARLIS
# Environment: REALFS_DIR (where the images go, default /var/tmp),
# COPIES (mid-run copies, default 40), FILES (files a run, default 300).
# Exits 77, saying why, where loop devices, FUSE, bindfs or mkfs.xfs
# cannot be had; it needs root.
set -uo pipefail
export LC_ALL=C
skip() { echo "skipped: $*"; exit 77; }
[ $# -eq 2 ] || { echo "usage: $0 QARVEL QARLIS" >&2; exit 2; }
qarvel=$(realpath -- "$1") qarlis=$(realpath -- "$2")
[ -x "$qarvel" ] && [ -x "$qarlis" ] || { echo "no program at $1 or $2" >&2; exit 2; }
[ "$(id -u)" = 0 ] || skip "needs root for loop devices and mounts"
for tool in losetup mount umount mkfs.ext4 mkfs.xfs bindfs md5sum; do
  command -v "$tool" >/dev/null || skip "no $tool here (apt-get install bindfs xfsprogs)"
done
[ -c /dev/fuse ] || skip "no /dev/fuse"
grep -qw xfs /proc/filesystems || modprobe xfs 2>/dev/null || skip "the kernel has no xfs"
losetup -f >/dev/null 2>&1 || skip "no free loop device"
copies=${COPIES:-40} files=${FILES:-300}
pw=realfs-pw old_pw=older-pw

work= xfs_loop= ext_loop= copy_loop= runner= syncer=
xfs_mnt= ext_mnt= fuse_mnt= copy_mnt=
# unmounts DIR, waiting a little for a process still ending inside it
unmount() {
  local tries=0
  mountpoint -q "$1" || return 0
  until umount "$1" 2>/dev/null; do
    tries=$((tries + 1))
    if [ $tries -ge 20 ]; then
      umount -l "$1" || echo "could not unmount $1" >&2
      return
    fi
    sleep 0.25
  done
}
cleanup() {
  cd /
  [ -z "$work" ] || touch "$work/stop"
  [ -z "$syncer" ] || kill "$syncer" 2>/dev/null
  # the runner ends after its run, which takes a second at most
  [ -z "$runner" ] || wait "$runner" 2>/dev/null
  [ -z "$syncer" ] || wait "$syncer" 2>/dev/null
  [ -z "$copy_mnt" ] || unmount "$copy_mnt"
  [ -z "$copy_loop" ] || losetup -d "$copy_loop" 2>/dev/null
  [ -z "$fuse_mnt" ] || unmount "$fuse_mnt"
  [ -z "$ext_mnt" ] || unmount "$ext_mnt"
  [ -z "$ext_loop" ] || losetup -d "$ext_loop" || echo "could not detach $ext_loop" >&2
  [ -z "$xfs_mnt" ] || unmount "$xfs_mnt"
  [ -z "$xfs_loop" ] || losetup -d "$xfs_loop" || echo "could not detach $xfs_loop" >&2
  [ -z "$work" ] || rm -rf -- "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
die() { echo "error: $*" >&2; exit 1; }

work=$(mktemp -d -p "${REALFS_DIR:-/var/tmp}" qarvel-realfs.XXXXXX) || die "cannot make a directory in ${REALFS_DIR:-/var/tmp}"
cd "$work"
xfs_mnt=$work/xfs ext_mnt=$work/ext4 fuse_mnt=$work/fuse copy_mnt=$work/copy
mkdir xfs ext4 fuse copy src refs
# sparse: the copies share the volume's blocks and hold only what changed
truncate -s 2G xfs.img
mkfs.xfs -q xfs.img || die "mkfs.xfs failed"
xfs_loop=$(losetup -f --show xfs.img) || skip "cannot set up a loop device"
mount "$xfs_loop" "$xfs_mnt" 2>/dev/null || skip "cannot mount a loop device here"
image=$xfs_mnt/ext4.img
truncate -s 256M "$image"
mkfs.ext4 -q -F -b 4096 "$image" || die "mkfs.ext4 failed"
cp --reflink=always "$image" "$xfs_mnt/probe.img" 2>/dev/null || skip "xfs here makes no reflinks"
rm -f "$xfs_mnt/probe.img"
ext_loop=$(losetup -f --show --direct-io=on "$image") || die "losetup failed"
[ "$(cat "/sys/block/${ext_loop#/dev/}/loop/dio" 2>/dev/null)" = 1 ] ||
  echo "note: $ext_loop has no direct I/O; the copies still see only what ext4 wrote"
mount "$ext_loop" "$ext_mnt" || die "cannot mount ext4 on $ext_loop"
bindfs "$ext_mnt" "$fuse_mnt" 2>/dev/null || skip "bindfs cannot mount here"

# the inputs and what each program must make of them, today (the header
# holds the date)
for i in $(seq -w 1 "$files"); do
  head -c $((RANDOM % 4000)) /dev/urandom > "src/F$i.TXT"
done
(cd refs && "$qarvel" "$work/src/*.*" "$pw" >/dev/null 2>&1 </dev/null) || die "qarvel failed on the references"
mkdir refs/old
(cd refs/old && "$qarvel" "$work/src/*.*" "$old_pw" >/dev/null 2>&1 </dev/null) || die "qarvel failed on the references"
# NAME NEW-MD5 OLD-MD5 for each kind of run; a replaced .QVL held the same
# input under another password, a replaced plain file other text
(cd refs && md5sum -- *.QVL | sort -k2) > qvl.sum
(cd refs/old && md5sum -- *.QVL | sort -k2) > qvl-old.sum
(cd src && md5sum -- * | sort -k2) > src.sum
mkdir oldtext
for f in src/*; do echo "the old ${f#src/}" > "oldtext/${f#src/}"; done
(cd oldtext && md5sum -- * | sort -k2) > src-old.sum
pairs() { join -j 2 -o 0,1.1,2.1 "$1" "$2"; }
pairs qvl.sum qvl-old.sum | awk '{ print $1, $2, "-" }' > expect-qarvel-new
pairs qvl.sum qvl-old.sum > expect-qarvel-replaced
pairs src.sum src-old.sum | awk '{ print $1, $2, "-" }' > expect-qarlis-new
pairs src.sum src-old.sum > expect-qarlis-replaced
yes y | head -n $((2 * files)) > answers

# run KIND MOUNT NAME: one run of a kind (qarvel-new, qarlis-replaced...)
# in the volume's directory NAME, reached through MOUNT (the volume itself
# or the bindfs over it); its status. Files to be replaced are put there
# straight on the volume and synced first, so that the copies hold them.
run() {
  local prog=${1%-*} dir=$2/$3
  case $1 in
    qarvel-replaced) cp refs/old/*.QVL "$ext_mnt/$3/" ;;
    qarlis-replaced) cp oldtext/* "$ext_mnt/$3/" ;;
  esac
  sync -f "$ext_mnt/$3"
  [ -z "${on_ready:-}" ] || "$on_ready"
  if [ "$prog" = qarvel ]; then
    (cd "$dir" && "$qarvel" "$work/src/*.*" "$pw" <"$work/answers" >/dev/null 2>>"$work/runs.err")
  else
    (cd "$dir" && "$qarlis" "$work/refs/*.QVL" "$pw" <"$work/answers" >/dev/null 2>>"$work/runs.err")
  fi
}

# check DIR EXPECT WHOLE: every regular file in DIR (a run's directory in a
# mounted copy) against EXPECT (NAME NEW-MD5 OLD-MD5); WHOLE=1 when the run
# had ended with status 0, so that every name must hold its new output.
# Prints "names ok old bad missing others", then a line per fault, then
# "+ NAME" for each other name (a temporary file).
check() {
  (cd "$1" && find . -maxdepth 1 -type f -printf '%f\0' | xargs -0 -r md5sum) |
    awk -v whole="$3" -v dir="$1" '
      FNR == NR { new[$1] = $2; old[$1] = $3; next }
      {
        name = substr($0, 35); names++
        if (!(name in new)) {
          other++
          others = others "\n+ " name
          next
        }
        seen[name] = 1
        if ($1 == new[name]) ok++
        else if ($1 == old[name] && !whole) kept++
        else { bad++; faults = faults "\n  " dir "/" name ": " ($1 == old[name] ? "still the old file" : "not the output (empty or partial)") }
      }
      END {
        for (n in new) if (!(n in seen) && (whole || old[n] != "-")) { missing++; faults = faults "\n  " dir "/" n ": missing" }
        printf "%d %d %d %d %d %d%s%s\n", names, ok, kept, bad, missing, other, faults, others
      }' "$2" -
}

# copy NAME: an instant copy of the volume as its device holds it now
copy() { cp --reflink=always "$image" "$xfs_mnt/$1.img" || die "reflink copy failed"; }
# open_copy NAME: mounts it on the copy mount point (the mount replays the
# journal, as after a power cut; a read-only loop device could not)
open_copy() {
  copy_loop=$(losetup -f --show "$xfs_mnt/$1.img") || die "losetup of copy $1 failed"
  mount -o ro "$copy_loop" "$copy_mnt" || die "copy $1 does not mount"
}
close_copy() {
  unmount "$copy_mnt"
  losetup -d "$copy_loop"
  copy_loop=
  rm -f "$xfs_mnt/$1.img"
}

failed=0
echo "1. bindfs over ext4: a copy right after status 0"
for kind in qarvel-new qarlis-new qarvel-replaced qarlis-replaced; do
  mkdir "$ext_mnt/fuse-$kind"
  run "$kind" "$fuse_mnt" "fuse-$kind"
  status=$?
  copy "fuse-$kind"
  open_copy "fuse-$kind"
  out=$(check "$copy_mnt/fuse-$kind" "expect-$kind" 1)
  close_copy "fuse-$kind"
  read -r names ok kept bad missing hidden <<<"$(head -n 1 <<<"$out")"
  printf '  %-16s status %d: %d of %d outputs whole in the copy, %d missing, %d wrong, %d other names\n' \
    "$kind" "$status" "$ok" "$files" "$missing" "$bad" "$hidden"
  if [ "$status" != 0 ] || [ "$ok" != "$files" ]; then
    failed=1
    tail -n +2 <<<"$out" | grep -v '^+' | head -n 3 | sed "s|$copy_mnt/||"
  fi
  [ "$hidden" = 0 ] || echo "    other names: $(grep '^+' <<<"$out" | cut -c3- | head -n 3 | tr '\n' ' ')"
done

echo "2. ext4 with a process syncing its own file every 20-50 ms: $copies copies during runs of $files files"
# the editor's stand-in
(
  n=0
  while [ ! -e "$work/stop" ]; do
    echo "$RANDOM" >> "$ext_mnt/editor.db"
    sync "$ext_mnt/editor.db" || exit 1
    n=$((n + 1))
    echo "$n" > "$work/commits"
    sleep "0.0$((20 + RANDOM % 31))"
  done
) &
syncer=$!
# runs one after another, each in a directory of its own. runs.log says
# when each was ready (what it replaces on the disk) and when it ended, and
# the state file which program is running
kinds=(qarvel-new qarlis-new qarvel-replaced qarvel-new qarlis-new qarlis-replaced)
echo - > state
echo 0 > commits
(
  r=0
  while [ ! -e "$work/stop" ]; do
    r=$((r + 1))
    kind=${kinds[$(((r - 1) % ${#kinds[@]}))]}
    mkdir "$ext_mnt/run$r"
    ready() { echo "ready $r $kind $EPOCHREALTIME" >> runs.log; echo "$r" > state; }
    on_ready=ready run "$kind" "$ext_mnt" "run$r"
    s=$?
    echo - > state
    echo "end $r $kind $s $EPOCHREALTIME" >> runs.log
  done
) &
runner=$!
touch runs.log
# a few copies in each run, so that they spread over runs of every kind
# however long each takes; each soon after one of the other process's
# commits, which is when names and data reach the disk out of step
mkfifo tick
exec 9<>tick
nap() { read -r -t "$1" -u 9 _ || true; }
per_run=5 taken=0 in_run=0 last=- seen=0 deadline=$((SECONDS + 120))
while [ "$taken" -lt "$copies" ] && [ "$SECONDS" -lt "$deadline" ] && kill -0 "$runner" 2>/dev/null; do
  read -r before < state
  read -r commit < commits 2>/dev/null || commit=0
  if [ "$before" = - ] || [ "$commit" = "$seen" ] || { [ "$before" = "$last" ] && [ "$in_run" -ge "$per_run" ]; }; then
    nap 0.002
    continue
  fi
  [ "$before" = "$last" ] || in_run=0
  last=$before seen=$commit in_run=$((in_run + 1)) taken=$((taken + 1))
  nap "0.00$((RANDOM % 6))"
  cp runs.log "log-$taken"
  copy "mid$taken"
  read -r after < state
  echo "$taken $before $after" >> copies.log
done
[ "$taken" = "$copies" ] || { failed=1; echo "  only $taken copies were taken: the runs stopped or took too long"; }
touch stop
wait "$runner"; runner=
kill "$syncer" 2>/dev/null; wait "$syncer" 2>/dev/null; syncer=
runs=$(grep -c '^end' runs.log)
if ! awk '$1 == "end" && $4 != 0 { exit 1 }' runs.log; then
  failed=1
  echo "  a run ended with a status other than 0:"
  awk '$1 == "end" && $4 != 0' runs.log | head -n 3
  head -n 5 runs.err
fi
# a run's directory counts in a copy once the log taken before the copy
# has it ready: what it replaces was on the disk by then. One that had
# ended there must be whole; it is checked so in the first such copy.
declare -A checked_whole
total=0 live_names=0 live_copies=0 bad_copies=0 bad_names=0 kept_names=0 hidden_names=0
while read -r c before after; do
  open_copy "mid$c"
  faults_here=0
  [ "$before$after" = -- ] || live_copies=$((live_copies + 1))
  while read -r _ r kind _; do
    d=$copy_mnt/run$r
    whole=0
    grep -q "^end $r " "log-$c" && whole=1
    [ "$whole" = 0 ] || [ -z "${checked_whole[$r]:-}" ] || continue
    [ "$whole" = 0 ] || checked_whole[$r]=1
    out=$(check "$d" "expect-$kind" "$whole")
    read -r names ok kept bad missing hidden <<<"$(head -n 1 <<<"$out")"
    total=$((total + names))
    kept_names=$((kept_names + kept))
    hidden_names=$((hidden_names + hidden))
    [ "$whole" = 1 ] || live_names=$((live_names + names))
    if [ $((bad + missing)) != 0 ]; then
      faults_here=$((faults_here + bad + missing))
      [ "$bad_copies" -ge 3 ] || tail -n +2 <<<"$out" | grep -v '^+' | head -n 3 | sed "s|$copy_mnt/|copy $c: |"
    fi
  done < <(grep '^ready' "log-$c")
  close_copy "mid$c"
  if [ "$faults_here" != 0 ]; then
    bad_copies=$((bad_copies + 1))
    bad_names=$((bad_names + faults_here))
  fi
done < copies.log
printf '  %d runs, %d copies (%d during a run): %d names checked, %d of them from runs not ended;\n' \
  "$runs" "$taken" "$live_copies" "$total" "$live_names"
printf '  %d copies with a name over missing or partial data, %d such names; %d names still the old file, %d hidden temporary names\n' \
  "$bad_copies" "$bad_names" "$kept_names" "$hidden_names"
[ "$bad_copies" = 0 ] || failed=1
[ -z "${REALFS_LOG:-}" ] || cp runs.log "$REALFS_LOG"
[ "$failed" = 0 ] && echo "passed" || echo "FAILED"
exit "$failed"
