#!/usr/bin/env bash
# Release artifacts into dist/: the Debian package for amd64 and arm64 and
# the Windows ZIP (both programs, README, the manual as text).
#   bash scripts/package.sh
# Needs the cross compilers that scripts/cross.sh and scripts/windows.sh
# install.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
mkdir -p "$root/dist"
build() {  # build DIR [cmake options...]
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQARVEL_TESTS=OFF -DQARVEL_BENCH=OFF "$@" >/dev/null
  cmake --build "$dir" -j"$jobs" >/dev/null
  rm -f "$dir"/qarvel[-_]*.deb "$dir"/qarvel-*.zip
  (cd "$dir" && cpack >/dev/null && cp qarvel[-_]*.deb qarvel-*.zip "$root/dist/" 2>/dev/null || true)
}
build "$root/build-pkg-amd64"
build "$root/build-pkg-arm64" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-aarch64-linux-gnu.cmake"
build "$root/build-pkg-win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-w64-mingw32.cmake"
ls -l "$root/dist"
