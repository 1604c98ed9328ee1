#!/usr/bin/env bash
# exfat.sh QARVEL QARLIS: both programs on an exFAT volume (an image on a
# loop device, mounted by the kernel's exfat driver or by exfat-fuse), a
# file system without hard links, as on a USB stick: every output must be
# placed (by a rename once its name is found free, where the program
# links elsewhere), whole, without a temporary file left, and an existing
# file replaced only when the prompt is answered yes. Where the volume
# cannot be had (not root, no loop device, no exfatprogs, no driver) it
# says why and exits 77.
set -euo pipefail
qarvel=$(realpath "$1")
qarlis=$(realpath "$2")

skip() { echo "exfat_outputs skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root for a loop device and a mount"
command -v mkfs.exfat >/dev/null || skip "no mkfs.exfat (apt-get install exfatprogs)"
command -v losetup >/dev/null || skip "no losetup"

work=$(mktemp -d /tmp/qarvel-exfat-XXXXXX)
mnt=$work/mnt
dev=
cleanup() {
  cd /
  if mountpoint -q "$mnt" 2>/dev/null; then umount "$mnt" || umount -l "$mnt" || true; fi
  [ -z "$dev" ] || losetup -d "$dev" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$mnt"
truncate -s 64M "$work/image"
mkfs.exfat "$work/image" >/dev/null
dev=$(losetup -f --show "$work/image" 2>/dev/null) || skip "no loop device to be had"
if mount -t exfat "$dev" "$mnt" 2>/dev/null; then
  how="the kernel's exfat"
elif command -v mount.exfat-fuse >/dev/null && mount.exfat-fuse "$dev" "$mnt" >/dev/null 2>&1; then
  how=exfat-fuse
else
  skip "neither the kernel's exfat nor exfat-fuse (apt-get install exfat-fuse) can mount the volume"
fi
echo "exFAT by $how on $dev"

fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# the point of the test: this file system refuses hard links
touch "$mnt/probe"
if ln "$mnt/probe" "$mnt/probe2" 2>/dev/null; then
  fail "$how made a hard link: the case without links is not tested"
fi
rm -f "$mnt/probe" "$mnt/probe2"

mkdir "$mnt/in" "$mnt/out" "$mnt/back"
head -c 1000 /dev/urandom > "$mnt/in/small.txt"
head -c 1500000 /dev/urandom > "$mnt/in/big.dat"   # four chunks: the second thread
head -c 5000 /dev/urandom > "$mnt/in/keep.txt"
head -c 5000 /dev/urandom > "$mnt/in/over.txt"
cd "$mnt/out"
echo old > keep.QVL
echo old > over.QVL

# files in byte order: big, keep (n), over (y), small
tracer=()
if command -v strace >/dev/null; then
  tracer=(strace -f -qq -e trace=link,linkat,rename,renameat,renameat2 -o "$work/trace-enc")
fi
set +e
printf ny | "${tracer[@]}" "$qarvel" "../in/*.*" pw1234 >"$work/enc.out" 2>"$work/enc.err"
status=$?
set -e
[ $status -eq 0 ] || fail "qarvel status $status: $(head -c 300 "$work/enc.err" | tr -d '\0')"
echo old > "$work/old"
cmp -s keep.QVL "$work/old" || fail "keep.QVL replaced although the prompt was answered n"
! cmp -s over.QVL "$work/old" || fail "over.QVL not replaced although the prompt was answered y"
for f in big small; do [ -s $f.QVL ] || fail "$f.QVL missing"; done
if [ ${#tracer[@]} -gt 0 ]; then
  # a new output: its link refused, then a rename (the kernel's driver may
  # take an exclusive rename instead, which is as good)
  grep -q 'small.QVL.*= 0$' "$work/trace-enc" || fail "no call named small.QVL: $(cat "$work/trace-enc")"
  if grep -q 'link.*small.QVL.* = 0$' "$work/trace-enc"; then
    fail "a hard link was made on exFAT"
  fi
fi

# keep.QVL holds "old", not a .QVL file: the restore leaves it out
rm keep.QVL
cd "$mnt/back"
echo old > small.txt
[ ${#tracer[@]} -eq 0 ] || tracer[-1]=$work/trace-dec
set +e
printf y | "${tracer[@]}" "$qarlis" "../out/*.QVL" pw1234 >"$work/dec.out" 2>"$work/dec.err"
status=$?
set -e
[ $status -eq 0 ] || fail "qarlis status $status: $(head -c 300 "$work/dec.err" | tr -d '\0')"
for f in big.dat small.txt over.txt; do
  cmp -s "$f" "../in/$f" || fail "$f restored from exFAT differs from the input"
done

leftover=$(find "$mnt" -name '.*qarvel-*' | head -5)
[ -z "$leftover" ] || fail "temporary files left: $leftover"
if [ ${#tracer[@]} -gt 0 ]; then
  echo "placement on $how (strace):"
  grep -hE '"(small|big)\.(QVL|txt|dat)"' "$work/trace-enc" "$work/trace-dec" | sed 's/^[0-9]* */  /' || true
fi
cd /
[ $fails -eq 0 ] && echo "exFAT: outputs placed without hard links" || echo "$fails failure(s)"
[ $fails -eq 0 ]
