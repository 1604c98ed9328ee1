#!/usr/bin/env bash
# Builds and runs every test: the ordinary build, then again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then under
# ThreadSanitizer (any report fails the run). Each is a preset of
# CMakePresets.json (release, sanitize, tsan), so that by hand
#   cmake --preset sanitize && cmake --build --preset sanitize && ctest --preset sanitize
# builds and runs one of them the same way. QARVEL_SKIP_SANITIZERS=1 runs
# only the first. Then the POSIX host that macOS and the BSDs get
# (-DQARVEL_PORTABLE_POSIX=ON, in build-portable/): the same tests and the
# fault suites, without the copies of a real disk; QARVEL_PORTABLE=0 leaves
# it out, QARVEL_PORTABLE=only runs nothing else.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --all
jobs=$(nproc)
cd "$root"
# an exFAT volume, a file system without hard links (as root only: others
# see the test say why it skips)
if [ "$(id -u)" -eq 0 ]; then
  . "$root/scripts/install-missing.sh"
  need=()
  command -v mkfs.exfat >/dev/null || need+=(exfatprogs)
  command -v mount.exfat-fuse >/dev/null || need+=(exfat-fuse)
  install_missing "${need[@]}"
fi

presets=(release)
[ "${QARVEL_SKIP_SANITIZERS:-0}" = 1 ] || presets+=(sanitize tsan)
portable=${QARVEL_PORTABLE:-1}
[ "$portable" != only ] || presets=()
for preset in "${presets[@]}"; do
  echo "== $preset"
  cmake --preset "$preset" -DQARVEL_TESTS=ON >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
done

if [ "$portable" != 0 ]; then
  echo "== portable"
  cmake -S . -B build-portable -DCMAKE_BUILD_TYPE=Release -DQARVEL_PORTABLE_POSIX=ON \
    -DQARVEL_TESTS=ON -DQARVEL_BENCH=OFF >/dev/null
  cmake --build build-portable -j"$jobs"
  ctest --test-dir build-portable -j"$jobs" --output-on-failure -E '^realfs_copies$'
fi
