#!/usr/bin/env bash
# Installs what building and testing need, where a fresh Debian machine lacks it.
# The programs need only cmake, make and a C++ compiler; GoogleTest is for the
# tests (the build leaves them out without it, so CI must have it); --all adds
# clang for the fuzz targets, Google Benchmark, the manual-page tools and
# libfuse 3 for the FUSE fault suite.
set -euo pipefail
. "$(dirname "$0")/install-missing.sh"
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
if [ "${1:-}" = "--all" ]; then
  command -v clang++ >/dev/null || need+=(clang)
  [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
  command -v groff >/dev/null || need+=(groff-base)
  command -v man >/dev/null || need+=(man-db)
  # the FUSE fault suite: libfuse 3 to build it, fusermount3 to mount as a user
  command -v pkg-config >/dev/null || need+=(pkg-config)
  [ -f /usr/include/fuse3/fuse_lowlevel.h ] || need+=(libfuse3-dev)
  command -v fusermount3 >/dev/null || need+=(fuse3)
  # copies of a real disk: bindfs over ext4, whose image lives on xfs
  command -v bindfs >/dev/null || need+=(bindfs)
  command -v mkfs.xfs >/dev/null || [ -x /usr/sbin/mkfs.xfs ] || need+=(xfsprogs)
fi
install_missing "${need[@]}"
